#pragma once

#include <functional>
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

// The one rule by which titles from two sources meet: the first source's
// field wins, an empty one is filled from the second. The disc's own
// CD-TEXT always comes first.
inline void fillIn(std::string& field, const std::string& fallback)
{
    if (field.empty())
        field = fallback;
}
// The same for whole titles, track by track; the cover is the first's.
DiscTitles filledIn(DiscTitles first, const DiscTitles& fallback);

// The titles of the disc in the drive that came from outside the device,
// for the track follower (the tooltip, the current track) and the menu's
// track items; and who is told of each disc found and gone, so that it can
// look the disc up.
class DiscTitleStore {
public:
    void set(DiscTitles titles) { m_titles = std::move(titles); }
    const DiscTitles& titles() const { return m_titles; }
    // Track n's titles (1 for the first), or null.
    const TrackTitles* track(int n) const;
    // A track item's tooltip: "Title — Artist" where the artist is not the
    // disc's, else the title; empty without one.
    std::string menuToolTip(int n) const;

    // The listener is told from inside the status refresh: it must not call
    // back into the player, and queues what it does.
    void setListener(std::function<void(bool present)> listener) { m_listener = std::move(listener); }
    void discFound();
    // The titles go with their disc.
    void discGone();

private:
    DiscTitles m_titles;
    std::function<void(bool)> m_listener;
};

}  // namespace tolvane
