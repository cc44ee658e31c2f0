#include "device/position_text.h"

namespace tolvane {

namespace {

// A field of digits only, `minDigits` to `maxDigits` of them.
std::optional<std::int64_t> digitsField(std::string_view text, std::size_t minDigits, std::size_t maxDigits)
{
    if (text.size() < minDigits)
        return std::nullopt;
    return readNumber(text, maxDigits);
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

std::string tmsfText(const Tmsf& position)
{
    std::string out;
    detail::appendDigits(out, detail::magnitude(position.track), 2);
    out.push_back(':');
    out += msfText(framesOf(position.time));
    return out;
}

std::string twoDigitText(long long n)
{
    std::string out;
    if (n < 0)
        out.push_back('-');
    detail::appendDigits(out, detail::magnitude(n), 2);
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
