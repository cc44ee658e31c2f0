#pragma once

#include "device/channel.h"
#include "player/face.h"
#include "player/player_state.h"
#include "player/status_refresh.h"

#include <string>

namespace tolvane {

// A track number typed as one or two digits: a second digit completes it at
// once, a single digit takes effect when the entry's time is up. While an
// entry is pending the refresh is held off, so that it does not overwrite
// the entry in the track display.
class TrackEntry {
public:
    static constexpr int kWaitMs = 2000;  // for a second digit

    TrackEntry(Channel& channel, Face& face, PlayerState& state, StatusRefresh& refresh);

    void typeDigit(char digit);
    // The entry's timer: the time for a second digit is up.
    void timeUp();
    // Drops a pending entry unplayed: the track display shows again what it
    // showed before the first digit (a refresh of a paused disc leaves it
    // alone), then the refresh runs.
    void giveUp();
    bool pending() const { return m_face.timer(TimerId::TrackEntry).running; }

private:
    void commit();

    Channel& m_channel;
    Face& m_face;
    PlayerState& m_state;
    StatusRefresh& m_refresh;
    // Kept apart from the shared track text, which a refresh run by a
    // command key would otherwise replace before the timer commits it.
    std::string m_digits;
    std::string m_shownBefore;  // the track display's caption before the entry
};

}  // namespace tolvane
