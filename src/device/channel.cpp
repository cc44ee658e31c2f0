#include "device/channel.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace tolvane {

long long leadingNumber(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (value > (LLONG_MAX - digit) / 10)
            return negative ? LLONG_MIN : LLONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

void Channel::send(std::string_view command)
{
    m_status.lastResult = m_device.send(command, nullptr, 0);
}

std::string_view Channel::ask(std::string_view command, int length)
{
    const std::size_t size = static_cast<std::size_t>(length > 0 ? length : 0);
    m_reply.assign(size, '\0');
    m_status.lastResult = m_device.send(command, m_reply.data(), size);
    return std::string_view(m_reply.data(), std::min(m_reply.find('\0'), size));
}

std::string Channel::query(std::string_view command, int length)
{
    return std::string(ask(command, length));
}

std::optional<DriveMode> Channel::queryMode()
{
    m_status.mode = modeFromWord(ask("status cdaudio mode", 15));
    return m_status.mode;
}

void Channel::queryLength()
{
    m_status.length = ask("status cdaudio length", 15);
}

void Channel::queryPosition()
{
    m_status.position = ask("status cdaudio position", 25);
}

void Channel::queryTrackCount()
{
    // The count the player works with is a 16-bit number: an out-of-range
    // reply clamps rather than wraps into a negative count.
    const long long n = leadingNumber(ask("status cdaudio number of tracks", 15));
    m_status.trackCount = static_cast<int>(std::clamp<long long>(n, INT16_MIN, INT16_MAX));
}

void Channel::queryTrackLength(int track)
{
    m_status.trackLength = ask("status cdaudio length track " + std::to_string(track), 25);
}

void Channel::queryMediaPresent()
{
    m_status.mediaPresent = ask("status cdaudio media present", 5) == "true";
}

// CD-TEXT fields are short on a disc, yet an image's cue sheet may hold any
// length: a longer text is not shown rather than shown cut.
constexpr int kTextLength = 1024;

void Channel::queryDiscText()
{
    m_status.discTitle = ask("info cdaudio title", kTextLength);
    m_status.discPerformer = ask("info cdaudio performer", kTextLength);
}

// A catalogue number is 13 digits, an ISRC 12 characters.
constexpr int kCodeLength = 15;

void Channel::queryCatalog()
{
    m_status.catalog = ask("info cdaudio upc", kCodeLength);
}

void Channel::queryTrackIsrc(int track)
{
    m_status.trackIsrc = ask("info cdaudio isrc track " + std::to_string(track), kCodeLength);
}

void Channel::queryTrackText(int track)
{
    const std::string n = std::to_string(track);
    m_status.trackTitle = ask("info cdaudio title track " + n, kTextLength);
    m_status.trackPerformer = ask("info cdaudio performer track " + n, kTextLength);
}

}  // namespace tolvane
