// Play and pause apart, as remote controls send them.

#include "player/player.h"

namespace tolvane {

bool Player::endingWithoutRepeat() const
{
    return running(TimerId::EndOfDisc) && !m_state.repeat && !m_state.parkedAtStart
           && m_channel.status().mode == "stopped";
}

// A remote control says the player has stopped as soon as the disc has
// ended (there is no pause look to see), so its play must do what Play does
// once parked, not resume at the end of the disc.
void Player::parkIfEnding()
{
    if (!endingWithoutRepeat())
        return;
    m_state.parkedAtStart = true;
    stopTimer(TimerId::EndOfDisc);
}

void Player::playUnlessPlaying()
{
    m_channel.queryMode();
    parkIfEnding();
    if (m_channel.status().mode != "playing")
        play();
}

void Player::pauseIfPlaying()
{
    m_channel.queryMode();
    if (m_channel.status().mode == "playing")
        play();
}

void Player::remotePlayPause()
{
    parkIfEnding();
    play();
}

}  // namespace tolvane
