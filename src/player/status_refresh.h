#pragma once

#include "device/channel.h"
#include "player/current_track.h"
#include "player/end_of_disc.h"
#include "player/face.h"
#include "player/play_state.h"
#include "player/player_state.h"

#include <optional>
#include <string_view>

namespace tolvane {

// The display rules: a tmsf position as the track, minutes and seconds
// displays show it. `keepSameTrack` leaves the track display alone when it
// already reads so.
void showPosition(Face& face, std::string_view tmsf, bool keepSameTrack);

// The one place where the face is brought in line with the device: the
// indicator, the displays and the transport buttons from the mode, the
// position, the media flag and whether the player is parked. It runs once a
// second, and at the end of most commands.
class StatusRefresh {
public:
    static constexpr int kIntervalMs = 1000;  // in every mode, a seek's included

    // `titles`: the disc's titles from outside the device, which the track
    // display's tooltip shows; told when a disc is found or gone.
    StatusRefresh(Channel& channel, Face& face, PlayerState& state, EndOfDiscWatch& endOfDisc,
                  DiscTitleStore& titles);

    void run();
    // What the player is doing, from the device's status as last read.
    PlayState playState() const { return playStateOf(m_channel.status(), m_state, m_endOfDisc.running()); }
    // Repeat was turned on or off: at the end of the disc that changes
    // which track is current (the one Play starts, or where the disc stands).
    void repeatChanged();
    // Held off while a typed entry or a scrub hold owns the displays.
    void holdOff() { m_face.stopTimer(TimerId::StatusRefresh); }
    void resume() { m_face.startTimer(TimerId::StatusRefresh); }

    const CurrentTrack& currentTrack() const { return m_follower.current(); }
    // The current track with the disc's titles from outside the device.
    CurrentTrack titledTrack() const { return m_follower.titled(); }
    void titlesChanged() { m_follower.titlesChanged(); }
    // Another drive or disc took the old one's place: its texts and titles go.
    void forgetDisc() { m_follower.forget(); }

private:
    void showNoDisc();
    // The state light, which shows the play state.
    void showLight(PlayState now);
    // What the user can do with each transport button, told to the desktop.
    void showUsable(std::optional<DriveMode> mode);

    Channel& m_channel;
    Face& m_face;
    PlayerState& m_state;
    EndOfDiscWatch& m_endOfDisc;
    TrackFollower m_follower;
};

}  // namespace tolvane
