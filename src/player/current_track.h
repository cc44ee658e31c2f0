#pragma once

#include "device/channel.h"
#include "player/disc_titles.h"
#include "player/face.h"

#include <cstdint>
#include <string>

namespace tolvane {

// The track the status refresh last found, with the CD-TEXT of it and of its
// disc.
struct CurrentTrack {
    int number = 0;  // 0: no disc, or no track the device named
    std::int64_t lengthMs = 0;
    std::string title, performer;  // empty: the disc has no CD-TEXT
    std::string discTitle, discPerformer;
    std::string isrc;     // the track's; empty: none
    std::string catalog;  // the disc's catalogue number; empty: none
    std::string coverPath;  // TrackFollower::titled(): the disc's front cover, a local file; empty: none
};

// Follows the current track for the refresh: its length and CD-TEXT, read
// from the device only when the track or the disc changes, and the track
// display's tooltip made from them.
class TrackFollower {
public:
    TrackFollower(Channel& channel, Face& face, DiscTitleStore& titles)
        : m_channel(channel), m_face(face), m_titles(titles)
    {
    }

    // With the tmsf position in force, after a refresh that found a disc.
    // Parked, the display shows the disc's track count: no track is named
    // in the tooltip. `startsOver`: the current track is the one Play
    // starts, track 1, wherever the device stands.
    void follow(bool parked, bool startsOver);
    // The same on the position the last follow() read, for a change of
    // what the current track is (repeat turned on or off at the end of the
    // disc) that asks the device nothing of where it stands.
    void followAgain(bool parked, bool startsOver);
    // No disc: the next disc found is read afresh.
    void forget();

    const CurrentTrack& current() const { return m_current; }
    // The current track with the disc's titles from outside the device
    // filled in where it has no CD-TEXT, and the cover.
    CurrentTrack titled() const;
    // The disc's titles changed: the tooltip follows at once.
    void titlesChanged();

private:
    Channel& m_channel;
    Face& m_face;
    DiscTitleStore& m_titles;
    void followTrack(int track, bool parked);

    CurrentTrack m_current;
    int m_standsAt = 0;  // the track of the position last read
    bool m_discTextRead = false;
    bool m_tipShown = false;  // the tooltip shows m_current, parked or not as m_tipParked says
    bool m_tipParked = false;
};

}  // namespace tolvane
