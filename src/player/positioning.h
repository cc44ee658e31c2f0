#pragma once

#include "device/channel.h"
#include "player/navigation.h"
#include "player/player_state.h"
#include "player/status_refresh.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvane {

// A place on the disc as a track and the time into it.
struct TrackTime {
    int track = 0;
    std::int64_t ms = 0;
};

// Positioning within a track: where the scrub release and the desktop's
// seek requests land.
class Positioning {
public:
    Positioning(Channel& channel, PlayerState& state, StatusRefresh& refresh, Navigation& navigation);

    // Where the disc stands, read from the device; nothing when it cannot say.
    std::optional<TrackTime> whereInTrack();
    // Goes to a time into a track (its number as the device is asked for it:
    // "02" as the display shows it, or "2"): plays on from there when the
    // disc plays, else stays paused there; then refreshes. The player is
    // off its parked place afterwards.
    void goToTrackTime(std::string_view track, std::int64_t msIntoTrack);
    // The same landing with the parked flag left as it is: the scrub release
    // keeps what its press, or a stop during the hold, made of it.
    void landAt(std::string_view track, std::int64_t msIntoTrack);
    // Moves by `offsetMs` within the current track: before its start to its
    // start, past its end on to the next track as Next does. Returns where
    // it went within the track; nothing when it went on to the next track
    // or the device could not say where the disc stands.
    std::optional<TrackTime> seekBy(std::int64_t offsetMs);

private:
    void go(std::string_view track, std::int64_t msIntoTrack, bool unpark);

    Channel& m_channel;
    PlayerState& m_state;
    StatusRefresh& m_refresh;
    Navigation& m_navigation;
};

}  // namespace tolvane
