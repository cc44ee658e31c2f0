#pragma once

#include <string>

namespace tolvane {

// Where the lock may live, as the caller read them from the environment.
struct LockPlaces {
    std::string runtimeDir;  // $XDG_RUNTIME_DIR, may be empty
    std::string cacheHome;   // $XDG_CACHE_HOME, may be empty
    std::string home;        // $HOME, for ~/.cache when cacheHome is not set
};

// One player per user: an advisory flock on "tolvane.lock" in the user's
// runtime directory (made 0700 when it is missing), or, when that cannot be
// trusted (unset, not a directory, not the user's own, not mode 0700) or
// something other than a regular file sits under the lock's name, in a
// private directory "tolvane" under the user's cache directory. The lock
// dies with the process that holds it, and what the file contains never
// matters.
class SingleInstanceLock {
public:
    enum class Outcome {
        Acquired,          // keep this object for the life of the process
        HeldByLivePlayer,  // another running process holds it: end quietly
        Failed,            // no lock could be taken; why() says why
    };

    static SingleInstanceLock acquire(const LockPlaces& places);

    SingleInstanceLock(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
    ~SingleInstanceLock() noexcept;

    Outcome outcome() const { return m_outcome; }
    const std::string& path() const { return m_path; }  // the lock file tried last
    const std::string& why() const { return m_why; }    // one line, for Failed

private:
    SingleInstanceLock() = default;
    bool lockIn(int dirFd, const std::string& directory);

    Outcome m_outcome = Outcome::Failed;
    int m_fd = -1;
    std::string m_path;
    std::string m_why;
};

}  // namespace tolvane
