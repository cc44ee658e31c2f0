// Keyboard control: the command characters, F1, and a track number typed as
// one or two digits.

#include "player/player.h"

namespace tolvane {

void Player::keyTyped(char32_t c)
{
    m_channel.queryMediaPresent();
    const bool disc = m_channel.status().mediaPresent;
    if (disc && c >= U'0' && c <= U'9') {
        // Not while a scrub hold runs, whose release reads the track display.
        if (!running(TimerId::ScrubForward) && !running(TimerId::ScrubBack))
            typeDigit(static_cast<char>(c));
        return;
    }
    if (disc) {
        m_state.lastButton = MouseButton::Left;
        switch (c) {
        case U'.': next(); break;
        case U',': previous(); break;
        case U'p': play(); break;
        case U's': stop(); break;
        default: break;
        }
    }
    // The tray opens and closes with or without a disc.
    if (c == U'e') {
        m_state.lastButton = MouseButton::Left;
        eject();
    }
}

void Player::helpKey()
{
    m_host.openHelp();
}

// The first digit waits up to two seconds for a second one; the refresh is
// held off meanwhile so that it does not overwrite the entry in the display.
void Player::typeDigit(char digit)
{
    if (!running(TimerId::TrackEntry)) {
        startTimer(TimerId::TrackEntry);
        stopTimer(TimerId::StatusRefresh);
        m_state.typedTrack = std::string(1, digit);
        m_face[El::Track].caption = m_state.typedTrack + "-";
        return;
    }
    stopTimer(TimerId::TrackEntry);
    m_state.typedTrack += digit;
    m_face[El::Track].caption = m_state.typedTrack;
    commitTrackEntry();
}

void Player::commitTrackEntry()
{
    m_channel.queryTrackCount();
    const long long track = leadingNumber(m_state.typedTrack);
    if (m_channel.status().trackCount >= track) {
        // With tmsf in force the number names a track. The blank in front is
        // the place of the sign, as the device has always been sent it.
        m_channel.send("play cdaudio from  " + std::to_string(track));
        m_state.parkedAtStart = false;
    }
    refresh();
    startTimer(TimerId::StatusRefresh);
}

}  // namespace tolvane
