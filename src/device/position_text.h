#pragma once

// The one home of the device's position texts, written and read: positions
// "tt:mm:ss:ff" in the tmsf time format (a track, then the time into it),
// lengths "mm:ss:ff", and plain decimal milliseconds in the milliseconds
// format; and the "00" pattern the displays write numbers with. Readers
// refuse anything but the exact form, so a failed query (an empty reply)
// reads as no value rather than as zero. No locale and no heap: every text
// fits std::string's inline buffer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// A time to the frame (1/75 s). Minutes run past 99 on a long image.
struct Msf {
    std::int64_t minutes = 0;
    int seconds = 0;  // 0 to 59
    int frames = 0;   // 0 to 74

    bool operator==(const Msf&) const = default;
};

// A position: a track (0 to 99, 0 for a hidden first track) and the time into it.
struct Tmsf {
    int track = 0;
    Msf time;

    bool operator==(const Tmsf&) const = default;
};

// The largest minutes a length or position may give: far past any disc,
// small enough that no sum of them overflows.
inline constexpr std::int64_t kMaxMinutes = 9'999'999;

Msf msfFromFrames(std::int64_t frames);  // negative counts as 0
std::int64_t framesOf(const Msf& time);
// In milliseconds, to the frame (rounded down).
std::int64_t msOf(const Msf& time);

// "mm:ss:ff", at least two digits each.
std::string msfText(const Msf& time);
// "tt:mm:ss:ff".
std::string tmsfText(const Tmsf& position);
// Plain decimal digits; a minus sign when negative.
std::string msText(std::int64_t ms);
// The displays' "00" pattern: at least two digits, a leading zero (5 gives
// "05", 123 gives "123"); a minus sign in front of a negative number ("-05").
std::string twoDigitText(long long n);

// "mm:ss:ff": two or more digits of minutes, two of seconds below 60, two of
// frames below 75.
std::optional<Msf> parseMsf(std::string_view text);
// "tt:mm:ss:ff": two digits of track, then a length's form.
std::optional<Tmsf> parseTmsf(std::string_view text);
// Decimal digits only, no sign, at most 15 of them (over 30,000 years).
std::optional<std::int64_t> parseMs(std::string_view text);
// A position as the device takes it back in tmsf: "t", "t:m", "t:m:s" or
// "t:m:s:f", each field one to three digits, seconds below 60 and frames
// below 75. Which tracks and times a disc has is the caller's to check.
std::optional<Tmsf> parseTmsfArgument(std::string_view text);

// The time into its track of a tmsf position, in milliseconds; nothing when
// the text is not one.
std::optional<std::int64_t> msIntoTrack(std::string_view tmsf);

}  // namespace tolvane
