#include "app/raise_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tolvane {

namespace {

// A request is a few short lines: "play", "device NAME".
constexpr std::size_t kMaxRequest = 4096;
constexpr int kReadMs = 100;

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

}  // namespace

std::string RaiseChannel::pathBesideLock(const std::string& lockPath)
{
    const auto slash = lockPath.find_last_of('/');
    return (slash == std::string::npos ? std::string() : lockPath.substr(0, slash + 1)) + "tolvane.raise";
}

std::optional<RaiseChannel> RaiseChannel::listen(const std::string& path, std::string& why)
{
    sockaddr_un address;
    if (!socketAddress(path, address, why))
        return std::nullopt;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        why = "cannot listen at " + path + ": " + std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    return RaiseChannel(fd, path);
}

bool RaiseChannel::send(const std::string& path, const RaiseRequest& request, std::string& why)
{
    sockaddr_un address;
    if (!socketAddress(path, address, why))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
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
    ::close(fd);
    return sent;
}

RaiseChannel::RaiseChannel(RaiseChannel&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
{
}

RaiseChannel::~RaiseChannel() noexcept
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    ::unlink(m_path.c_str());
}

std::optional<RaiseRequest> RaiseChannel::take()
{
    const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return std::nullopt;
    // The sender writes its few bytes and closes at once; one that stalls
    // is given up on rather than waited for.
    std::string text;
    char buffer[512];
    pollfd ready{client, POLLIN, 0};
    while (text.size() < kMaxRequest && ::poll(&ready, 1, kReadMs) == 1) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(client);
    if (!text.ends_with("raise\n"))
        return std::nullopt;
    return decode(text);
}

}  // namespace tolvane
