#include "drive/track_table.h"

#include <vector>

namespace tolvane {

namespace {

std::string trackName(std::int64_t number) { return "track " + std::to_string(number); }

}  // namespace

std::optional<std::string> checkTrackTable(std::span<const TrackTableEntry> tracks, std::optional<std::int64_t> dataEnd)
{
    if (tracks.empty())
        return "the disc has no tracks";
    if (tracks.size() > 99)
        return "the disc has " + std::to_string(tracks.size()) + " tracks, more than 99";
    if (dataEnd && (*dataEnd < 0 || *dataEnd > kMaxDiscFrames))
        return "the data is longer than 100 minutes";

    const std::int64_t limit = dataEnd.value_or(kMaxDiscFrames);
    const std::string past = dataEnd ? " the end of the data" : " 100 minutes";
    const TrackTableEntry* previous = nullptr;
    std::int64_t previousEnd = 0;
    for (const TrackTableEntry& t : tracks) {
        if (t.number < 1 || t.number > 99)
            return "track number " + std::to_string(t.number) + " is not between 1 and 99";
        if (previous && t.number != previous->number + 1)
            return trackName(t.number) + " follows " + trackName(previous->number);
        if (t.start < 0 || t.start >= limit)
            return trackName(t.number) + " starts past" + past;
        if (t.length <= 0)
            return trackName(t.number) + " has no length";
        if (previous && t.start < previousEnd)
            return trackName(t.number) + " starts inside " + trackName(previous->number);
        // start < limit and limit <= kMaxDiscFrames, so only a huge length
        // can take the sum out of range; compare without adding.
        if (t.length > limit - t.start)
            return trackName(t.number) + " ends past" + past;
        previous = &t;
        previousEnd = t.start + t.length;
    }
    return std::nullopt;
}

std::optional<std::string> checkTrackTable(const Disc& disc)
{
    std::vector<TrackTableEntry> table;
    table.reserve(disc.tracks.size());
    for (const Track& t : disc.tracks)
        table.push_back({t.number, t.start, t.length, t.audio});
    return checkTrackTable(table);
}

}  // namespace tolvane
