#include "device/position_text.h"

#include <charconv>

namespace tolvane {

namespace {

constexpr int kFramesPerSecond = 75;

// Appends at least `width` digits of a number that is not negative.
void appendDigits(std::string& out, std::uint64_t n, int width)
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

std::uint64_t magnitude(long long n)
{
    return n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
}

// A field of digits only, `minDigits` to `maxDigits` of them.
std::optional<std::int64_t> digitsField(std::string_view text, std::size_t minDigits, std::size_t maxDigits)
{
    if (text.size() < minDigits || text.size() > maxDigits)
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::int64_t n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
}

// Splits off the text in front of the next colon; false when there is none.
bool takeField(std::string_view& text, std::string_view& field)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    field = text.substr(0, colon);
    text.remove_prefix(colon + 1);
    return true;
}

// "ss:ff", the tail of both forms.
bool parseSecondsFrames(std::string_view text, Msf& time)
{
    std::string_view seconds;
    if (!takeField(text, seconds))
        return false;
    const auto s = digitsField(seconds, 2, 2);
    const auto f = digitsField(text, 2, 2);
    if (!s || !f || *s >= 60 || *f >= kFramesPerSecond)
        return false;
    time.seconds = static_cast<int>(*s);
    time.frames = static_cast<int>(*f);
    return true;
}

}  // namespace

Msf msfFromFrames(std::int64_t frames)
{
    if (frames < 0)
        frames = 0;
    return {frames / (60 * kFramesPerSecond), static_cast<int>(frames / kFramesPerSecond % 60),
            static_cast<int>(frames % kFramesPerSecond)};
}

std::int64_t framesOf(const Msf& time)
{
    return (time.minutes * 60 + time.seconds) * kFramesPerSecond + time.frames;
}

std::int64_t msOf(const Msf& time)
{
    return (time.minutes * 60 + time.seconds) * 1000 + time.frames * 1000 / kFramesPerSecond;
}

std::string msfText(const Msf& time)
{
    std::string out;
    appendDigits(out, magnitude(time.minutes), 2);
    out.push_back(':');
    appendDigits(out, magnitude(time.seconds), 2);
    out.push_back(':');
    appendDigits(out, magnitude(time.frames), 2);
    return out;
}

std::string tmsfText(const Tmsf& position)
{
    std::string out;
    appendDigits(out, magnitude(position.track), 2);
    out.push_back(':');
    out += msfText(position.time);
    return out;
}

std::string msText(std::int64_t ms)
{
    std::string out;
    if (ms < 0)
        out.push_back('-');
    appendDigits(out, magnitude(ms), 1);
    return out;
}

std::string twoDigitText(long long n)
{
    std::string out;
    if (n < 0)
        out.push_back('-');
    appendDigits(out, magnitude(n), 2);
    return out;
}

std::optional<Msf> parseMsf(std::string_view text)
{
    std::string_view minutes;
    if (!takeField(text, minutes))
        return std::nullopt;
    const auto m = digitsField(minutes, 2, 7);
    Msf time;
    if (!m || !parseSecondsFrames(text, time))
        return std::nullopt;
    time.minutes = *m;
    return time;
}

std::optional<Tmsf> parseTmsf(std::string_view text)
{
    std::string_view track;
    if (!takeField(text, track))
        return std::nullopt;
    const auto t = digitsField(track, 2, 2);
    const auto time = parseMsf(text);
    if (!t || !time)
        return std::nullopt;
    return Tmsf{static_cast<int>(*t), *time};
}

std::optional<std::int64_t> parseMs(std::string_view text)
{
    return digitsField(text, 1, 15);
}

std::optional<Tmsf> parseTmsfArgument(std::string_view text)
{
    std::int64_t fields[4] = {0, 0, 0, 0};
    std::size_t count = 0;
    while (true) {
        std::string_view field = text;
        const bool more = takeField(text, field);
        const auto n = digitsField(field, 1, 3);
        if (count == 4 || !n)
            return std::nullopt;
        fields[count++] = *n;
        if (!more)
            break;
    }
    if (fields[2] >= 60 || fields[3] >= kFramesPerSecond)
        return std::nullopt;
    return Tmsf{static_cast<int>(fields[0]), {fields[1], static_cast<int>(fields[2]), static_cast<int>(fields[3])}};
}

std::optional<std::int64_t> msIntoTrack(std::string_view tmsf)
{
    const auto position = parseTmsf(tmsf);
    if (!position)
        return std::nullopt;
    return msOf(position->time);
}

}  // namespace tolvane
