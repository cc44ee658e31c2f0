// Play and pause apart, as remote controls send them.

#include "player/player.h"

namespace tolvane {

void Player::playUnlessPlaying()
{
    if (m_channel.queryMode() != DriveMode::Playing)
        play();
}

void Player::pauseIfPlaying()
{
    if (m_channel.queryMode() == DriveMode::Playing)
        play();
}

}  // namespace tolvane
