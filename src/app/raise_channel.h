#pragma once

#include <optional>
#include <string>

namespace tolvane {

// What a second start asks of the running player.
struct RaiseRequest {
    bool play = false;        // -play
    bool deviceGiven = false;
    std::string device;       // the drive to open and play, when given; empty: the first drive found
};

// The running player's own way to be raised when there is no session bus:
// a Unix socket beside the instance lock, in the lock's private directory.
// A second start writes one short request and goes; the player reads it
// when the socket is ready, so neither side ever waits on the other.
class RaiseChannel {
public:
    // The socket for the lock at `lockPath`.
    static std::string pathBesideLock(const std::string& lockPath);

    // Listens at `path`, taking the place of a socket a player that died
    // left there (the caller holds the lock, so no live one listens).
    // Null with `why` when it cannot.
    static std::optional<RaiseChannel> listen(const std::string& path, std::string& why);
    // Sends `request` to the player listening at `path`; false with `why`
    // when none does.
    static bool send(const std::string& path, const RaiseRequest& request, std::string& why);

    RaiseChannel(RaiseChannel&& other) noexcept;
    RaiseChannel& operator=(RaiseChannel&&) = delete;
    RaiseChannel(const RaiseChannel&) = delete;
    RaiseChannel& operator=(const RaiseChannel&) = delete;
    ~RaiseChannel() noexcept;

    int fd() const { return m_fd; }  // readable when a request waits
    // Takes the request that waits, if a whole one came.
    std::optional<RaiseRequest> take();

private:
    RaiseChannel(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}

    int m_fd = -1;
    std::string m_path;
};

}  // namespace tolvane
