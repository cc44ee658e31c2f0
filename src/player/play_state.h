#pragma once

#include "device/channel.h"
#include "player/player_state.h"

#include <cstdint>

namespace tolvane {

// What the player is doing, as one word for the state light, the remote
// controls and the end-of-disc watch: the mode the device last reported,
// read with whether the player parked itself and whether the end-of-disc
// watch is counting.
enum class PlayState : std::uint8_t {
    NoDisc,
    // A disc is in, but the mode could not be read or the drive seeks: what
    // was shown stands until a mode says otherwise.
    Unsettled,
    NotReady,  // a disc is in, the drive reports its door open or not ready
    Playing,
    Paused,
    // Stopped somewhere other than by the player at the start: Play resumes
    // there, so it reads as paused.
    StoppedInPlace,
    // The disc has played to its end with repeat off: the end-of-disc watch
    // is about to park the player at the start, where Play starts the disc.
    Ending,
    Parked,  // stopped by the player at the start of the disc
};

// `watchCounting`: the end-of-disc watch's timer runs.
PlayState playStateOf(const DeviceStatus& device, const PlayerState& state, bool watchCounting);

// The disc starts over at Play: parked, or about to be.
inline bool startsOver(PlayState s)
{
    return s == PlayState::Parked || s == PlayState::Ending;
}

}  // namespace tolvane
