// The current track's length and CD-TEXT, and the track display's tooltip
// made from them.

#include "player/player.h"

#include "player/reply_fields.h"

namespace tolvane {

namespace {

// "Title — Performer", or whichever of the two there is.
std::string titleLine(const std::string& title, const std::string& performer)
{
    if (title.empty() || performer.empty())
        return title + performer;
    return title + " \u2014 " + performer;
}

std::string toolTipText(const CurrentTrack& current, bool parked)
{
    // Parked, the display shows the disc's track count: no track is current.
    const std::string track = parked ? std::string() : titleLine(current.title, current.performer);
    const std::string disc = titleLine(current.discTitle, current.discPerformer);
    if (track.empty() || disc.empty())
        return track + disc;
    return track + "\n" + disc;
}

}  // namespace

// Runs at the end of the status refresh, with the tmsf position in force.
// The device is asked only when the track differs from the last one, and
// for the disc's text only once per disc.
void Player::followTrack()
{
    const DeviceStatus& dev = m_channel.status();
    // Stopped and parked, or about to be, the current track is the one Play
    // starts. A disc that plays while parked (another program started it)
    // is where it plays.
    const bool startsOver = (m_state.parkedAtStart && dev.mode == "stopped") || endingWithoutRepeat();
    const int track = startsOver ? 1 : static_cast<int>(positionTrack(dev.position));
    if (track != m_current.number) {
        if (!m_discTextRead) {
            m_channel.queryDiscText();
            m_current.discTitle = dev.discTitle;
            m_current.discPerformer = dev.discPerformer;
            m_discTextRead = true;
        }
        m_current.number = track;
        m_current.lengthMs = 0;
        m_current.title.clear();
        m_current.performer.clear();
        if (track > 0) {
            m_channel.queryTrackLength(track);
            m_current.lengthMs = lengthMs(dev.trackLength);
            m_channel.queryTrackText(track);
            m_current.title = dev.trackTitle;
            m_current.performer = dev.trackPerformer;
        }
    }
    m_face[El::Track].toolTip = toolTipText(m_current, m_state.parkedAtStart);
}

// No disc: the next disc found is read afresh.
void Player::forgetTrack()
{
    m_current = {};
    m_discTextRead = false;
    m_face[El::Track].toolTip.clear();
}

}  // namespace tolvane
