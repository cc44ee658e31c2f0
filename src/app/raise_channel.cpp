#include "app/raise_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

namespace tolvane {

namespace {

// A request is a few short lines: "play", "device NAME".
constexpr std::size_t kMaxRequest = 4096;

bool socketAddress(const std::string& path, sockaddr_un& address, std::string& why)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        why = "the path " + path + " is too long for a socket";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string encode(const RaiseRequest& request)
{
    std::string text;
    if (request.play)
        text += "play\n";
    if (request.deviceGiven)
        text += "device " + request.device + "\n";
    return text;
}

std::optional<RaiseRequest> decode(const std::string& text)
{
    RaiseRequest request;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return std::nullopt;  // cut short
        const std::string line = text.substr(at, end - at);
        if (line == "play") {
            request.play = true;
        } else if (line.starts_with("device ")) {
            request.deviceGiven = true;
            request.device = line.substr(7);
        }  // anything else: from a newer player, ignored
        at = end + 1;
    }
    return request;
}

// A client waiting for its answer: written to once, closed when the last
// copy of its answer goes.
class WaitingClient {
public:
    explicit WaitingClient(int fd) : m_fd(fd) {}
    WaitingClient(const WaitingClient&) = delete;
    WaitingClient& operator=(const WaitingClient&) = delete;
    ~WaitingClient() noexcept { ::close(m_fd); }

    void answer(const std::string& why)
    {
        if (std::exchange(m_answered, true))
            return;
        std::string line = why.empty() ? std::string("taken") : "refused " + why;
        std::replace(line.begin(), line.end(), '\n', ' ');
        line += '\n';
        // A few bytes into an empty socket buffer: they go at once or the
        // client is gone.
        [[maybe_unused]] const ssize_t n = ::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

private:
    int m_fd;
    bool m_answered = false;
};

// The player's answer line, waited for up to `ms`. An old player closes
// without one: taken.
RaiseOutcome readAnswer(int fd, int ms, std::string& why)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string line;
    char buffer[256];
    while (line.find('\n') == std::string::npos && line.size() < kMaxRequest) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            why = "the running player did not answer in time";
            return RaiseOutcome::Refused;
        }
        pollfd ready{fd, POLLIN, 0};
        const int n = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            continue;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    line = line.substr(0, line.find('\n'));
    if (line.starts_with("refused ")) {
        why = line.substr(8);
        return RaiseOutcome::Refused;
    }
    return RaiseOutcome::Taken;
}

}  // namespace

std::string RaiseChannel::pathBesideLock(const std::string& lockPath)
{
    const auto slash = lockPath.find_last_of('/');
    return (slash == std::string::npos ? std::string() : lockPath.substr(0, slash + 1)) + "tolvane.raise";
}

std::unique_ptr<RaiseChannel> RaiseChannel::listen(const std::string& path,
                                                  std::function<void(RaiseRequest, RaiseAnswer)> heard,
                                                  std::string& why)
{
    sockaddr_un address;
    if (!socketAddress(path, address, why))
        return nullptr;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = std::strerror(errno);
        ::close(wake[0]);
        ::close(wake[1]);
        return nullptr;
    }
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        why = "cannot listen at " + path + ": " + std::strerror(errno);
        ::close(fd);
        ::close(wake[0]);
        ::close(wake[1]);
        return nullptr;
    }
    return std::unique_ptr<RaiseChannel>(new RaiseChannel(fd, wake[0], wake[1], path, std::move(heard)));
}

RaiseOutcome RaiseChannel::send(const std::string& path, const RaiseRequest& request, std::string& why)
{
    sockaddr_un address;
    if (!socketAddress(path, address, why))
        return RaiseOutcome::NoPlayer;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::strerror(errno);
        return RaiseOutcome::NoPlayer;
    }
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!sent)
        why = "no player listens at " + path + ": " + std::strerror(errno);
    const std::string text = encode(request) + "raise\n";
    for (std::size_t done = 0; sent && done < text.size();) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            why = std::strerror(errno);
            sent = false;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    RaiseOutcome outcome = sent ? RaiseOutcome::Taken : RaiseOutcome::NoPlayer;
    if (sent && request.deviceGiven) {
        ::shutdown(fd, SHUT_WR);
        outcome = readAnswer(fd, kAnswerMs, why);
    }
    ::close(fd);
    return outcome;
}

RaiseChannel::RaiseChannel(int fd, int wakeRead, int wakeWrite, std::string path,
                           std::function<void(RaiseRequest, RaiseAnswer)> heard)
    : m_fd(fd)
    , m_wakeRead(wakeRead)
    , m_wakeWrite(wakeWrite)
    , m_path(std::move(path))
    , m_heard(std::move(heard))
    , m_thread([this] { serve(); })
{
}

RaiseChannel::~RaiseChannel() noexcept
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &byte, 1);
    m_thread.join();
    ::close(m_fd);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
    ::unlink(m_path.c_str());
}

void RaiseChannel::serve()
{
    for (;;) {
        pollfd ready[2] = {{m_fd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0 && errno != EINTR)
            return;
        if (ready[1].revents != 0)
            return;
        if (ready[0].revents == 0)
            continue;
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            continue;
        std::optional<RaiseRequest> request = readFrom(client);
        auto waiting = std::make_shared<WaitingClient>(client);
        if (request)
            m_heard(std::move(*request), [waiting](const std::string& why) { waiting->answer(why); });
    }
}

std::optional<RaiseRequest> RaiseChannel::readFrom(int client)
{
    // The sender writes its few bytes and closes at once; one that takes
    // longer for the whole of them is given up on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestMs);
    std::string text;
    char buffer[512];
    while (text.size() < kMaxRequest) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd ready[2] = {{client, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        const int n = ::poll(ready, 2, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || ready[1].revents != 0)
            return std::nullopt;
        const ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (!text.ends_with("raise\n"))
        return std::nullopt;
    return decode(text);
}

}  // namespace tolvane
