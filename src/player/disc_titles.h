#pragma once

#include <string>
#include <vector>

namespace tolvane {

// The disc's titles from wherever they came: its CD-TEXT, an online
// database, or the cache of an earlier answer; and the front cover.
struct TrackTitles {
    std::string title, artist;

    bool operator==(const TrackTitles&) const = default;
};

struct DiscTitles {
    std::string album, albumArtist;
    std::vector<TrackTitles> tracks;  // [0] is the disc's first track
    std::string coverPath;            // absolute path of a local picture; empty: none

    bool empty() const { return album.empty() && albumArtist.empty() && tracks.empty() && coverPath.empty(); }
    bool operator==(const DiscTitles&) const = default;
};

}  // namespace tolvane
