#pragma once

// The grammar of the device's position replies, written and read:
// positions "tt:mm:ss:ff" in the tmsf time format (a track, then the time
// into it), lengths "mm:ss:ff", and plain decimal milliseconds in the
// milliseconds format (their texts are the disc's, drive/disc_time.h); and
// the "00" pattern the displays write numbers with. Readers refuse anything
// but the exact form, so a failed query (an empty reply) reads as no value
// rather than as zero.

#include "drive/disc_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// A position: a track (0 to 99, 0 for a hidden first track) and the time into it.
struct Tmsf {
    int track = 0;
    Msf time;

    bool operator==(const Tmsf&) const = default;
};

// The largest minutes a length or position may give: far past any disc,
// small enough that no sum of them overflows.
inline constexpr std::int64_t kMaxMinutes = 9'999'999;

// "tt:mm:ss:ff".
std::string tmsfText(const Tmsf& position);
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
