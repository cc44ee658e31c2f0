#include "player/play_state.h"

namespace tolvane {

PlayState playStateOf(const DeviceStatus& device, const PlayerState& state, bool watchCounting)
{
    if (!device.mediaPresent)
        return PlayState::NoDisc;
    if (!device.mode)
        return PlayState::Unsettled;
    switch (*device.mode) {
    case DriveMode::Playing: return PlayState::Playing;
    case DriveMode::Paused: return PlayState::Paused;
    case DriveMode::Seeking: return PlayState::Unsettled;
    case DriveMode::Open:
    case DriveMode::NotReady: return PlayState::NotReady;
    case DriveMode::Stopped: break;
    }
    if (state.parkedAtStart)
        return PlayState::Parked;
    return watchCounting && !state.repeat ? PlayState::Ending : PlayState::StoppedInPlace;
}

}  // namespace tolvane
