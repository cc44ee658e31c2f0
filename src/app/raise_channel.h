#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tolvane {

// What a second start asks of the running player.
struct RaiseRequest {
    bool play = false;        // -play
    bool deviceGiven = false;
    std::string device;       // the drive to open and play, when given; empty: the first drive found
};

// How the running player answers a request that named a drive: empty when
// the drive opened, else why not. Callable from any thread, once; a request
// never answered is answered by its end as taken.
using RaiseAnswer = std::function<void(const std::string& why)>;

// What became of a second start's request.
enum class RaiseOutcome { Taken, NoPlayer, Refused };

// The running player's own way to be raised when there is no session bus:
// a Unix socket beside the instance lock, in the lock's private directory.
// A second start writes one short request; one that names a drive then
// waits for the player's answer. The player reads the requests on a thread
// of the channel's own, each client given kRequestMs for the whole of its
// request, so that a client that is slow, silent or never ends costs the
// window nothing.
class RaiseChannel {
public:
    static constexpr int kRequestMs = 200;
    // Opening a drive answers once the disc in it is read: a spin-up.
    static constexpr int kAnswerMs = 15000;

    // The socket for the lock at `lockPath`.
    static std::string pathBesideLock(const std::string& lockPath);

    // Listens at `path`, taking the place of a socket a player that died
    // left there (the caller holds the lock, so no live one listens), and
    // hands each whole request to `heard`, called on the channel's thread,
    // with the way to answer it.
    // Null with `why` when it cannot.
    static std::unique_ptr<RaiseChannel> listen(const std::string& path,
                                                std::function<void(RaiseRequest, RaiseAnswer)> heard,
                                                std::string& why);
    // Sends `request` to the player listening at `path` and, when it names
    // a drive, waits for the answer. `why` tells why no player took it, or
    // why the player refused the drive.
    static RaiseOutcome send(const std::string& path, const RaiseRequest& request, std::string& why);

    RaiseChannel(const RaiseChannel&) = delete;
    RaiseChannel& operator=(const RaiseChannel&) = delete;
    // Ends the thread, a request it is reading with it, and removes the socket.
    ~RaiseChannel() noexcept;

private:
    RaiseChannel(int fd, int wakeRead, int wakeWrite, std::string path,
                 std::function<void(RaiseRequest, RaiseAnswer)> heard);
    void serve();
    // The request a client sends, read within kRequestMs; none when it
    // sends no whole one in time or the channel closes.
    std::optional<RaiseRequest> readFrom(int client);

    int m_fd = -1;
    int m_wakeRead = -1, m_wakeWrite = -1;  // written at the close to end the thread's waits
    std::string m_path;
    std::function<void(RaiseRequest, RaiseAnswer)> m_heard;
    std::thread m_thread;
};

}  // namespace tolvane
