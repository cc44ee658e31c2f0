#pragma once

#include "device/channel.h"
#include "player/face.h"
#include "player/player_state.h"

namespace tolvane {

class StatusRefresh;

// The end of the disc: the refresh arms the watch when playback comes within
// the last two seconds; the fifth tick after that, a second apart, finds the
// device stopped at the end and starts the disc again (repeat on) or parks
// the player at its start (repeat off). The ticks before it only count.
class EndOfDiscWatch {
public:
    static constexpr int kTickMs = 1000;
    static constexpr std::int64_t kNearEndMs = 2000;  // how near the end arms it
    static constexpr int kActingTick = 5;

    EndOfDiscWatch(Channel& channel, Face& face, PlayerState& state);

    // The refresh's check while the disc plays, with tmsf in force; leaves
    // tmsf in force and the tmsf position read. A watch that runs is left
    // alone: not restarted, its count not reset.
    void checkWhilePlaying();
    // A tick of the watch's timer. `refresh` brings the face in line after
    // the disc restarted or the player parked.
    void tick(StatusRefresh& refresh);

    bool running() const { return m_face.timer(TimerId::EndOfDisc).running; }
    // The disc has played to its end with repeat off: the watch is about to
    // park the player at the start, where Play starts the disc.
    bool endingWithoutRepeat() const;
    // Parks the player at once when the disc is ending with repeat off, for
    // a remote control that says the player has stopped as soon as the disc
    // has ended (it has no pause look to see): its play must do what Play
    // does once parked, not resume at the end of the disc.
    void parkIfEnding();
    // The user stopped, paused, started the disc or ejected while the watch
    // counts: this end of the disc is theirs, and its fifth tick must not
    // undo it.
    void endForCommand() { m_face.stopTimer(TimerId::EndOfDisc); }

private:
    Channel& m_channel;
    Face& m_face;
    PlayerState& m_state;
    int m_ticks = 0;  // since the refresh armed the watch
};

}  // namespace tolvane
