#include "app/single_instance.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

constexpr const char* kLockName = "tolvane.lock";

// Opens a directory the lock may live in: the user's own, mode 0700, so no
// one else can plant or replace the file. Returns -1 with `why` set.
// Working through the opened directory keeps a rename of the path from
// moving the lock somewhere else between the check and the open. A
// directory of our own making (`ourOwn`) gets its mode put right.
int openPrivateDirectory(const std::string& path, bool ourOwn, std::string& why)
{
    if (path.empty() || path.front() != '/') {
        why = path.empty() ? "not set" : path + " is not an absolute path";
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = path + " is not a directory";
    } else if (st.st_uid != ::geteuid()) {
        why = path + " belongs to another user";
    } else if ((st.st_mode & 07777) != 0700 && !(ourOwn && ::fchmod(fd, 0700) == 0)) {
        why = path + " is not mode 0700";
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

// The private fall-back: <cache>/tolvane, made 0700 when missing.
int openCacheDirectory(const LockPlaces& places, std::string& path, std::string& why)
{
    std::string cache = places.cacheHome;
    if (cache.empty() || cache.front() != '/') {
        if (places.home.empty() || places.home.front() != '/') {
            why = "neither the runtime directory nor a home directory can be used";
            return -1;
        }
        cache = places.home + "/.cache";
    }
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
        why = cache + ": " + std::strerror(errno);
        return -1;
    }
    path = cache + "/tolvane";
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = path + ": " + std::strerror(errno);
        return -1;
    }
    return openPrivateDirectory(path, true, why);
}

// The runtime directory, made (0700, as Qt makes it) when it is missing: were
// it left to Qt to make later, a second player would find it and lock there
// while the first holds the fall-back lock. Only the last component is made,
// as Qt does; a missing parent means the fall-back for everyone.
int openRuntimeDirectory(const std::string& path, std::string& why)
{
    const bool made = !path.empty() && path.front() == '/' && ::mkdir(path.c_str(), 0700) == 0;
    return openPrivateDirectory(path, made, why);
}

}  // namespace

// Locks kLockName in the open directory `dirFd`. False, with nothing
// changed, when something other than a regular file sits under the name (a
// directory, a link, a FIFO): that place cannot hold the lock, so the caller
// falls back to the private one.
bool SingleInstanceLock::lockIn(int dirFd, const std::string& directory)
{
    m_path = directory + '/' + kLockName;
    m_why.clear();
    // O_NONBLOCK: should something other than a file sit under the name,
    // the open must not wait for it.
    const int fd = ::openat(dirFd, kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    const int openErrno = errno;
    if (fd < 0) {
        if (openErrno == ELOOP || openErrno == EISDIR || openErrno == ENXIO)
            return false;
        m_why = m_path + ": " + std::strerror(openErrno);
        return true;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int lockErrno = errno;
        ::close(fd);
        if (lockErrno == EWOULDBLOCK)
            m_outcome = Outcome::HeldByLivePlayer;
        else
            m_why = m_path + ": " + std::strerror(lockErrno);
        return true;
    }
    m_fd = fd;
    m_outcome = Outcome::Acquired;
    return true;
}

SingleInstanceLock SingleInstanceLock::acquire(const LockPlaces& places)
{
    SingleInstanceLock lock;
    std::string runtimeWhy;
    const int runtimeFd = openRuntimeDirectory(places.runtimeDir, runtimeWhy);
    if (runtimeFd >= 0) {
        const bool placed = lock.lockIn(runtimeFd, places.runtimeDir);
        ::close(runtimeFd);
        if (placed)
            return lock;
        runtimeWhy = lock.m_path + " is not a regular file";
    }
    std::string directory;
    std::string cacheWhy;
    const int cacheFd = openCacheDirectory(places, directory, cacheWhy);
    if (cacheFd < 0) {
        lock.m_why = "no private place for the instance lock: runtime directory " + runtimeWhy + "; " + cacheWhy;
        return lock;
    }
    const bool placed = lock.lockIn(cacheFd, directory);
    ::close(cacheFd);
    if (!placed)
        lock.m_why = "no private place for the instance lock: " + runtimeWhy + "; " + lock.m_path + " is not a regular file";
    return lock;
}

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : m_outcome(other.m_outcome)
    , m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
    , m_why(std::move(other.m_why))
{
}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_outcome = other.m_outcome;
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_why = std::move(other.m_why);
    }
    return *this;
}

SingleInstanceLock::~SingleInstanceLock() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
}

}  // namespace tolvane
