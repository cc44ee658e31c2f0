#pragma once

// The fields of the device's replies in the tmsf time format, as the
// displays read them: a position "tt:mm:ss:ff", a length "mm:ss:ff". A field
// reads as the number at its start; a reply too short for it gives 0.

#include "device/channel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvane {

// A reply with a number to read: a failed query leaves its reply empty.
inline bool hasNumber(std::string_view reply) { return !reply.empty() && reply[0] >= '0' && reply[0] <= '9'; }

inline std::string_view replyField(std::string_view reply, std::size_t from, std::size_t count)
{
    return from < reply.size() ? reply.substr(from, count) : std::string_view();
}

inline long long positionTrack(std::string_view position) { return leadingNumber(replyField(position, 0, 2)); }
inline long long positionMinutes(std::string_view position) { return leadingNumber(replyField(position, 3, 2)); }
inline long long positionSeconds(std::string_view position) { return leadingNumber(replyField(position, 6, 2)); }
// Within the first second of its track: minutes and seconds read "00:00".
inline bool atTrackStart(std::string_view position) { return replyField(position, 3, 5) == "00:00"; }

inline long long lengthMinutes(std::string_view length) { return leadingNumber(replyField(length, 0, 2)); }
inline long long lengthSeconds(std::string_view length) { return leadingNumber(replyField(length, 3, 2)); }

// A length "mm:ss:ff" in milliseconds, to the frame; the minutes may run
// past two digits. Missing fields count as 0.
inline std::int64_t lengthMs(std::string_view length)
{
    long long fields[3] = {0, 0, 0};
    for (long long& field : fields) {
        // Bounded so that no reply can overflow the sum.
        field = std::clamp(leadingNumber(length), 0LL, 10'000'000LL);
        const auto colon = length.find(':');
        length = colon == std::string_view::npos ? std::string_view() : length.substr(colon + 1);
    }
    return (fields[0] * 60 + fields[1]) * 1000 + fields[2] * 1000 / 75;
}

// The time into its track of a position "tt:mm:ss:ff", in milliseconds.
inline std::int64_t positionMs(std::string_view position)
{
    const auto colon = position.find(':');
    return colon == std::string_view::npos ? 0 : lengthMs(position.substr(colon + 1));
}

}  // namespace tolvane
