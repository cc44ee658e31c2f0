#pragma once

// The one home of disc time and the numbers in texts: frames (sectors,
// 1/75 s), minutes:seconds:frames, milliseconds, their texts, and the reader
// of a plain decimal number. Header-only, so the demo-disc generator, which
// is built before the libraries, uses it too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Addresses are CD frames (sectors, 1/75 s) counted from the disc's absolute
// address 00:00:00, so a standard first track starts at frame 150 (00:02:00).
using Frame = std::int32_t;
inline constexpr int kFramesPerSecond = 75;
inline constexpr Frame kFirstTrackStart = 2 * kFramesPerSecond;

// The frame nearest to a time.
constexpr Frame framesFromMs(std::int64_t ms)
{
    return static_cast<Frame>((ms * kFramesPerSecond + 500) / 1000);
}

// The time at which a frame begins, in whole milliseconds (rounded down, so
// that framesFromMs(msFromFrames(f)) == f).
constexpr std::int64_t msFromFrames(std::int64_t frames)
{
    return frames * 1000 / kFramesPerSecond;
}

// A time to the frame. Minutes run past 99 on a long image.
struct Msf {
    std::int64_t minutes = 0;
    int seconds = 0;  // 0 to 59
    int frames = 0;   // 0 to 74

    bool operator==(const Msf&) const = default;
};

// Negative counts as 0.
constexpr Msf msfFromFrames(std::int64_t frames)
{
    if (frames < 0)
        frames = 0;
    return {frames / (60 * kFramesPerSecond), static_cast<int>(frames / kFramesPerSecond % 60),
            static_cast<int>(frames % kFramesPerSecond)};
}

constexpr std::int64_t framesOf(const Msf& time)
{
    return (time.minutes * 60 + time.seconds) * kFramesPerSecond + time.frames;
}

// In milliseconds, to the frame (rounded down).
constexpr std::int64_t msOf(const Msf& time)
{
    return (time.minutes * 60 + time.seconds) * 1000 + time.frames * 1000 / kFramesPerSecond;
}

namespace detail {

// Appends at least `width` digits of a number that is not negative. No
// locale and no heap for a short text: it fits std::string's inline buffer.
inline void appendDigits(std::string& out, std::uint64_t n, int width)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (; count < width; ++count)
        digits[count] = '0';
    while (count > 0)
        out.push_back(digits[--count]);
}

inline std::uint64_t magnitude(long long n)
{
    return n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
}

}  // namespace detail

// "mm:ss:ff" for a count of frames, at least two digits each; minutes go
// past 99 unpadded. Negative counts as 0.
inline std::string msfText(std::int64_t frames)
{
    const Msf time = msfFromFrames(frames);
    std::string out;
    detail::appendDigits(out, static_cast<std::uint64_t>(time.minutes), 2);
    out.push_back(':');
    detail::appendDigits(out, static_cast<std::uint64_t>(time.seconds), 2);
    out.push_back(':');
    detail::appendDigits(out, static_cast<std::uint64_t>(time.frames), 2);
    return out;
}

// Milliseconds as plain decimal digits; a minus sign when negative.
inline std::string msText(std::int64_t ms)
{
    std::string out;
    if (ms < 0)
        out.push_back('-');
    detail::appendDigits(out, detail::magnitude(ms), 1);
    return out;
}

// A decimal number of 1 to `maxDigits` digits (at most 18) and nothing
// else: no sign, no blanks.
constexpr std::optional<std::int64_t> readNumber(std::string_view text, std::size_t maxDigits = 12)
{
    if (text.empty() || text.size() > maxDigits || text.size() > 18)
        return std::nullopt;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace tolvane
