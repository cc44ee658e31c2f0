#pragma once

// The fields of the device's replies in the tmsf time format, as the
// displays read them: a position "tt:mm:ss:ff", a length "mm:ss:ff". A field
// reads as the number at its start; a reply too short for it gives 0.

#include "device/channel.h"

#include <cstddef>
#include <string_view>

namespace tolvane {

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

}  // namespace tolvane
