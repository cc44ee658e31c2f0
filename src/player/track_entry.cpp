#include "player/track_entry.h"

namespace tolvane {

TrackEntry::TrackEntry(Channel& channel, Face& face, PlayerState& state, StatusRefresh& refresh)
    : m_channel(channel)
    , m_face(face)
    , m_state(state)
    , m_refresh(refresh)
{
    m_face.timer(TimerId::TrackEntry) = {kWaitMs, false};
}

void TrackEntry::typeDigit(char digit)
{
    if (!pending()) {
        m_face.startTimer(TimerId::TrackEntry);
        m_refresh.holdOff();
        m_shownBefore = m_face[El::Track].caption;
        m_digits.assign(1, digit);
        m_face[El::Track].caption = m_digits + "-";
        return;
    }
    m_face.stopTimer(TimerId::TrackEntry);
    m_digits += digit;
    m_face[El::Track].caption = m_digits;
    commit();
}

void TrackEntry::timeUp()
{
    commit();
    m_face.stopTimer(TimerId::TrackEntry);
}

void TrackEntry::giveUp()
{
    if (!pending())
        return;
    m_face.stopTimer(TimerId::TrackEntry);
    m_face[El::Track].caption = m_shownBefore;
    m_refresh.run();
}

void TrackEntry::commit()
{
    m_channel.queryTrackCount();
    const long long track = leadingNumber(m_digits);
    if (m_channel.status().trackCount >= track) {
        // With tmsf in force the number names a track. The blank in front is
        // the place of the sign, as the device has always been sent it.
        m_channel.send("play cdaudio from  " + std::to_string(track));
        m_state.parkedAtStart = false;
    }
    m_refresh.run();
    m_refresh.resume();
}

}  // namespace tolvane
