#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane {

// The most a log line takes, and the most of one outside name it quotes
// (a path, a URI): enough to tell them apart, never a screenful.
inline constexpr std::size_t kMaxLogLine = 1024;  // bytes
inline constexpr std::size_t kMaxQuoted = 200;    // bytes

// `text` cut to at most `max` bytes on a character's boundary, with "…"
// where it was cut.
inline std::string shortened(std::string_view text, std::size_t max = kMaxQuoted)
{
    if (text.size() <= max)
        return std::string(text);
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;  // not inside a UTF-8 sequence
    return std::string(text.substr(0, cut)) + "\u2026";
}

// A message as one line of the log: shortened to kMaxLogLine, and every
// control character, which a name from a disc, a sheet or the bus may hold
// to move a terminal's cursor or end the line, shown as '?'.
inline std::string logLine(std::string_view text)
{
    std::string line = shortened(text, kMaxLogLine);
    for (char& c : line)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            c = '?';
    return line;
}

}  // namespace tolvane
