#pragma once

#include "device/channel.h"
#include "player/end_of_disc.h"
#include "player/menu_commands.h"
#include "player/player_state.h"
#include "player/status_refresh.h"

namespace tolvane {

// Play and pause in one, stop, and the tray. The player keeps no pause
// flag: after "pause cdaudio" the device's mode is DriveMode::Stopped, and
// a pause is told from a stop by whether the player is parked.
class Transport {
public:
    Transport(Channel& channel, PlayerState& state, StatusRefresh& refresh, MenuCommands& menu,
              EndOfDiscWatch& endOfDisc);

    void play();
    void stop();
    // Opens or closes the tray; the window follows at the next refresh.
    void eject();
    // Play and pause apart, as remote controls send them: the play
    // button's command, run only when it does what it says.
    void playUnlessPlaying();
    void pauseIfPlaying();
    // The play button's command for a remote control: as a click, except
    // that a disc that has ended with repeat off starts over at once.
    void remotePlayPause();

private:
    Channel& m_channel;
    PlayerState& m_state;
    StatusRefresh& m_refresh;
    MenuCommands& m_menu;
    EndOfDiscWatch& m_endOfDisc;
};

}  // namespace tolvane
