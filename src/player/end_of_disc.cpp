#include "player/end_of_disc.h"

#include "device/position_text.h"

namespace tolvane {

EndOfDiscWatch::EndOfDiscWatch(Channel& channel, Face& face, PlayerState& state)
    : m_channel(channel)
    , m_face(face)
    , m_state(state)
{
    m_face.timer(TimerId::EndOfDisc) = {kTickMs, false};
}

void EndOfDiscWatch::checkWhilePlaying()
{
    const DeviceStatus& dev = m_channel.status();
    m_channel.send("set cdaudio time format milliseconds");
    m_channel.queryPosition();
    m_channel.queryLength();
    // Positions count from the disc's absolute start, the length from where
    // track 1 starts: after the lead-in, and after any hidden audio before
    // it. The audio ends that far after track 1's start.
    const auto firstTrack = parseMs(m_channel.query("status cdaudio position track 1", 25));
    const auto position = parseMs(dev.position);
    const auto length = parseMs(dev.length);
    // A failed query leaves no number to compare: skip the check this time.
    if (position && length && firstTrack && *position >= *firstTrack + *length - kNearEndMs && !running()) {
        m_ticks = 0;
        m_face.startTimer(TimerId::EndOfDisc);
    }
    m_channel.send("set cdaudio time format tmsf");
    m_channel.queryPosition();
}

void EndOfDiscWatch::parkIfEnding(PlayState now)
{
    if (now != PlayState::Ending)
        return;
    m_state.parkedAtStart = true;
    m_face.stopTimer(TimerId::EndOfDisc);
}

void EndOfDiscWatch::tick(const std::function<void()>& bringInLine)
{
    // Counting stops at the acting tick, so the count cannot overflow.
    if (m_ticks >= kActingTick || ++m_ticks != kActingTick)
        return;
    if (m_channel.status().mode != DriveMode::Stopped) {
        // Someone started a track in the last seconds: this end of the disc
        // is over. Stop so the refresh can arm the watch for the next one.
        m_face.stopTimer(TimerId::EndOfDisc);
        return;
    }
    if (m_state.repeat) {
        m_state.parkedAtStart = false;
        m_channel.send("stop cdaudio");
        m_channel.send("seek cdaudio to start");
        m_channel.send("play cdaudio");
        bringInLine();
        m_face.stopTimer(TimerId::EndOfDisc);
    } else {
        m_state.parkedAtStart = true;
        m_face[El::Indicator].picture = Pic::IndStop;
        m_face.stopTimer(TimerId::EndOfDisc);
        bringInLine();
    }
}

}  // namespace tolvane
