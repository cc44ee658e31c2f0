#pragma once

#include "drive/disc.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tolvane {

// One row of a track table as any source gives it: a real drive's TOC, an
// image's table or a cue sheet. Frames in 64 bits, so that a table read from
// a crafted file cannot overflow the arithmetic that checks it.
struct TrackTableEntry {
    std::int64_t number = 0;
    std::int64_t start = 0;   // frames, absolute
    std::int64_t length = 0;  // frames
    bool audio = true;
};

// No disc address goes past 99:59:74, and every later sum on a checked table
// (lengths, ends, milliseconds) then fits a 32-bit Frame.
inline constexpr std::int64_t kMaxDiscFrames = 100 * 60 * 75;

// Checks a table before anything uses it: 1 to 99 tracks, numbers rising by
// one from the first (which may be above 1), every track at least one frame
// long, each starting at or after the end of the one before, and all of
// them ending inside the data (`dataEnd`, absolute frames, when the source
// knows it) and inside kMaxDiscFrames. Returns the refusal as one line, or
// nothing when the table holds.
std::optional<std::string> checkTrackTable(std::span<const TrackTableEntry> tracks,
                                           std::optional<std::int64_t> dataEnd = std::nullopt);
// The same check on a drive's Disc.
std::optional<std::string> checkTrackTable(const Disc& disc);

}  // namespace tolvane
