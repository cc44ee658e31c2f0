#pragma once

#include "device/channel.h"
#include "player/face.h"
#include "player/player_state.h"
#include "player/positioning.h"
#include "player/status_refresh.h"

#include <cstdint>

namespace tolvane {

// Holding rewind or fast-forward runs the minutes:seconds display one second
// per tick, faster the longer the hold, across track boundaries. The device
// stays where it is until the release sends it to the shown time of the
// shown track, playing on if the disc played when the hold began.
class Scrub {
public:
    static constexpr int kFirstIntervalMs = 250;  // the start of every hold
    // The release lands inside the shown second rather than on its edge.
    static constexpr std::int64_t kReleaseLeadMs = 400;

    Scrub(Channel& channel, Face& face, PlayerState& state, StatusRefresh& refresh, Positioning& positioning);

    // Left-button press and release on El::Rewind or El::FastForward, and a
    // tick of the button's timer.
    void press(El button);
    void release(El button);
    void tick(TimerId timer);

    bool holding(El button) const { return m_face.timer(timerOf(button)).running; }
    bool holding() const { return holding(El::Rewind) || holding(El::FastForward); }
    // Ticks of the hold under way, or of the last one; counting stops at
    // the schedule's last step.
    int ticks() const { return m_ticks; }

    static TimerId timerOf(El button)
    {
        return button == El::FastForward ? TimerId::ScrubForward : TimerId::ScrubBack;
    }

private:
    void countTick(TimerId timer);
    void fastForwardTick();
    void stepForward();
    void stepBack();
    void showTrackEnd(int track);
    long long shownMs() const;

    Channel& m_channel;
    Face& m_face;
    PlayerState& m_state;
    StatusRefresh& m_refresh;
    Positioning& m_positioning;
    int m_ticks = 0;
    // The track count the rewind press asked for; its ticks go by it.
    int m_rewindTrackCount = 0;
};

}  // namespace tolvane
