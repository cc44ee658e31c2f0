#pragma once

#include "device/channel.h"
#include "player/face.h"
#include "player/player_state.h"
#include "player/status_refresh.h"

namespace tolvane {

// Moving between tracks: previous and next keep the device's play state (a
// playing disc plays on from the new track, any other is paused there); the
// menu's track items and "from the beginning" always play. All of them
// leave the player off its parked place.
class Navigation {
public:
    Navigation(Channel& channel, Face& face, PlayerState& state, StatusRefresh& refresh);

    void previous();
    void next();
    // The menu's track item `n`, and its "play from the beginning".
    void playTrack(int n);
    void playFromStart();

private:
    void goToTrack(int track);
    bool isDataTrack(int track);
    void displayAfterMenuPlay();

    Channel& m_channel;
    Face& m_face;
    PlayerState& m_state;
    StatusRefresh& m_refresh;
};

}  // namespace tolvane
