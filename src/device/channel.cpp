#include "device/channel.h"

#include <climits>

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

void Channel::SendCommand(std::string_view command)
{
    m_status.LastResult = m_device.send(command, nullptr, 0);
}

std::string Channel::SendQuery(std::string_view command, int length)
{
    m_status.ReplyBuf.assign(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    m_status.LastResult = m_device.send(command, m_status.ReplyBuf.data(), m_status.ReplyBuf.size());
    return m_status.ReplyBuf.substr(0, m_status.ReplyBuf.find('\0'));
}

void Channel::Get_Mode()
{
    m_status.CurMode = SendQuery("status cdaudio mode", 15);
}

void Channel::Get_Length()
{
    m_status.DiscLength = SendQuery("status cdaudio length", 15);
}

void Channel::Get_Position()
{
    m_status.CurPos = SendQuery("status cdaudio position", 25);
}

void Channel::Get_NumTracks()
{
    // Converted as a 16-bit integer is: out-of-range counts clamp rather
    // than wrap into a negative number.
    const long long n = leadingNumber(SendQuery("status cdaudio number of tracks", 15));
    m_status.NumTracks = static_cast<std::int16_t>(n > INT16_MAX ? INT16_MAX : n < INT16_MIN ? INT16_MIN : n);
}

void Channel::Get_TrackLength(std::int16_t track)
{
    m_status.TrackLen = SendQuery("status cdaudio length track " + std::to_string(track), 25);
}

void Channel::Get_MediaPresent()
{
    m_status.MediaIn = SendQuery("status cdaudio media present", 5) == "true" ? -1 : 0;
}

}  // namespace tolvane
