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

}  // namespace

SingleInstanceLock SingleInstanceLock::acquire(const LockPlaces& places)
{
    SingleInstanceLock lock;
    std::string directory = places.runtimeDir;
    std::string runtimeWhy;
    int dirFd = openPrivateDirectory(directory, false, runtimeWhy);
    if (dirFd < 0) {
        std::string cacheWhy;
        dirFd = openCacheDirectory(places, directory, cacheWhy);
        if (dirFd < 0) {
            lock.m_why = "no private place for the instance lock: runtime directory " + runtimeWhy + "; " + cacheWhy;
            return lock;
        }
    }
    lock.m_path = directory + '/' + kLockName;

    // O_NONBLOCK: should something other than a file sit under the name,
    // the open must not wait for it.
    const int fd = ::openat(dirFd, kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    const int openErrno = errno;
    ::close(dirFd);
    if (fd < 0) {
        lock.m_why = lock.m_path + ": " + std::strerror(openErrno);
        return lock;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        lock.m_why = lock.m_path + " is not a regular file";
        return lock;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int lockErrno = errno;
        ::close(fd);
        if (lockErrno == EWOULDBLOCK) {
            lock.m_outcome = Outcome::HeldByLivePlayer;
        } else {
            lock.m_why = lock.m_path + ": " + std::strerror(lockErrno);
        }
        return lock;
    }
    lock.m_fd = fd;
    lock.m_outcome = Outcome::Acquired;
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
