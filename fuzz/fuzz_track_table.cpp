// The track-table check on any table. Input: one flag byte (bit 0: the data
// length is known), eight bytes of data length, then 25 bytes per track:
// number, start and length as little-endian 64-bit, and an audio byte.
// A table the check accepts is checked again here in 128-bit arithmetic.

#include "drive/track_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::int64_t take64(const std::uint8_t*& p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= std::uint64_t(*p++) << (8 * i);
    std::int64_t out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tolvane;
    if (size < 9)
        return 0;
    const std::uint8_t* p = data;
    const bool known = *p++ & 1;
    const std::int64_t end = take64(p);
    std::vector<TrackTableEntry> tracks;
    for (std::size_t left = size - 9; left >= 25; left -= 25) {
        TrackTableEntry t;
        t.number = take64(p);
        t.start = take64(p);
        t.length = take64(p);
        t.audio = *p++ & 1;
        tracks.push_back(t);
    }
    const std::optional<std::int64_t> dataEnd = known ? std::optional(end) : std::nullopt;
    if (checkTrackTable(tracks, dataEnd))
        return 0;

    const __int128 limit = dataEnd.value_or(kMaxDiscFrames);
    if (tracks.empty() || tracks.size() > 99 || limit > kMaxDiscFrames)
        std::abort();
    __int128 previousEnd = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const TrackTableEntry& t = tracks[i];
        const __int128 trackEnd = __int128(t.start) + t.length;
        if (t.number < 1 || t.number > 99 || (i && t.number != tracks[i - 1].number + 1))
            std::abort();
        if (t.start < previousEnd || t.length <= 0 || trackEnd > limit)
            std::abort();
        previousEnd = trackEnd;
    }
    return 0;
}
