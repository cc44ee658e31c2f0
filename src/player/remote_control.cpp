// Play and pause apart, as remote controls send them.

#include "player/player.h"

namespace tolvane {

void Player::playUnlessPlaying()
{
    m_channel.queryMode();
    if (m_channel.status().mode != "playing")
        play();
}

void Player::pauseIfPlaying()
{
    m_channel.queryMode();
    if (m_channel.status().mode == "playing")
        play();
}

}  // namespace tolvane
