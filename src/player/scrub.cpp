// Scrubbing: holding rewind or fast-forward runs the minutes:seconds display
// one second per tick, faster the longer the hold, across track boundaries.
// The device stays where it is until the release sends it to the shown time.

#include "player/player.h"

#include "device/position_text.h"

#include <iterator>

namespace tolvane {

namespace {

struct Step {
    int tick;      // the tick count that reaches it
    int interval;  // ms from then on
};
// After the last step the ticks are no longer counted.
constexpr Step kForwardSchedule[] = {{4, 120}, {15, 40}, {45, 35}};
constexpr Step kBackSchedule[] = {{4, 120}, {15, 80}, {50, 40}};
constexpr int kFirstInterval = 250;  // ms, the start of every hold

// The release lands inside the shown second rather than on its edge.
constexpr long long kReleaseLeadMs = 400;

TimerId timerOf(El el)
{
    return el == El::FastForward ? TimerId::ScrubForward : TimerId::ScrubBack;
}

}  // namespace

long long Player::shownMs() const
{
    return (leadingNumber(m_face[El::Minutes].caption) * 60 + leadingNumber(m_face[El::Seconds].caption)) * 1000;
}

void Player::stepForward()
{
    const long long secs = leadingNumber(m_face[El::Seconds].caption);
    if (secs < 59) {
        m_face[El::Seconds].caption = twoDigitText(secs + 1);
        return;
    }
    m_face[El::Seconds].caption = "00";
    m_face[El::Minutes].caption = twoDigitText(leadingNumber(m_face[El::Minutes].caption) + 1);
}

void Player::stepBack()
{
    if (m_face[El::Seconds].caption != "00") {
        m_face[El::Seconds].caption = twoDigitText(leadingNumber(m_face[El::Seconds].caption) - 1);
        return;
    }
    if (m_face[El::Minutes].caption != "00") {
        m_face[El::Seconds].caption = "59";
        m_face[El::Minutes].caption = twoDigitText(leadingNumber(m_face[El::Minutes].caption) - 1);
        return;
    }
    const long long track = leadingNumber(m_state.trackText);
    showTrackEnd(track == 1 ? m_rewindTrackCount : static_cast<int>(track - 1));
}

// The display at the end of `track`: its length, "mm:ss:ff" in tmsf. A
// failed query shows 00:00 of it rather than blanks the next step could not
// count down from.
void Player::showTrackEnd(int track)
{
    m_state.trackText = std::to_string(track);
    m_channel.queryTrackLength(track);
    const Msf length = parseMsf(m_channel.status().trackLength).value_or(Msf{});
    m_face[El::Track].caption = twoDigitText(track);
    m_face[El::Seconds].caption = twoDigitText(length.seconds);
    m_face[El::Minutes].caption = twoDigitText(length.minutes);
}

void Player::countScrubTick(TimerId timer)
{
    const auto& schedule = timer == TimerId::ScrubForward ? kForwardSchedule : kBackSchedule;
    if (m_state.scrubTicks >= schedule[std::size(schedule) - 1].tick)
        return;
    ++m_state.scrubTicks;
    for (const Step& step : schedule)
        if (m_state.scrubTicks == step.tick)
            m_face.setTimerInterval(timer, step.interval);
}

// Left-button press on rewind or fast-forward.
void Player::scrubPress(El el)
{
    // A pending typed entry is given up, so no scrub command ever names its
    // "3-" as a track; the refresh puts the track display back.
    if (running(TimerId::TrackEntry)) {
        stopTimer(TimerId::TrackEntry);
        refresh();
    }
    stopTimer(TimerId::StatusRefresh);
    if (el == El::FastForward) {
        if (m_state.parkedAtStart) {
            m_state.parkedAtStart = false;
            m_state.trackText = "1";
            m_face[El::Track].caption = "01";
            m_face[El::Seconds].caption = "00";
            m_face[El::Minutes].caption = "00";
        } else {
            // No track-length check here: the first tick rolls over.
            stepForward();
        }
    } else {
        m_channel.queryTrackCount();
        m_rewindTrackCount = m_channel.status().trackCount;
        if (m_state.parkedAtStart) {
            m_state.parkedAtStart = false;
            showTrackEnd(m_rewindTrackCount);
        } else {
            stepBack();
        }
    }
    m_state.scrubTicks = 0;
    startTimer(timerOf(el));
}

void Player::fastForwardTick()
{
    countScrubTick(TimerId::ScrubForward);
    stepForward();
    m_channel.send("set cdaudio time format milliseconds");
    m_channel.queryTrackCount();
    const long long track = leadingNumber(m_state.trackText);
    m_channel.queryTrackLength(static_cast<int>(track));
    const DeviceStatus& dev = m_channel.status();
    const auto length = parseMs(dev.trackLength);
    // Without a length there is nothing to compare: no roll-over.
    if (!length || shownMs() <= *length)
        return;
    if (track == dev.trackCount) {
        m_channel.send("set cdaudio time format tmsf");
        m_state.trackText = "1";
        m_face[El::Track].caption = "01";
    } else {
        m_state.trackText = std::to_string(track + 1);
        m_channel.send("set cdaudio time format tmsf");
        m_face[El::Track].caption = twoDigitText(track + 1);
    }
    m_face[El::Seconds].caption = "00";
    m_face[El::Minutes].caption = "00";
}

void Player::rewindTick()
{
    countScrubTick(TimerId::ScrubBack);
    stepBack();
}

// Left-button release: to the shown time of the shown track, playing on if
// the disc played when the hold began.
void Player::scrubRelease(El el)
{
    startTimer(TimerId::StatusRefresh);
    stopTimer(timerOf(el));
    m_face.setTimerInterval(timerOf(el), kFirstInterval);
    // The track as the display shows it; the mode is that of the last
    // refresh before the press, since none runs during a hold.
    goToTrackTime(m_face[El::Track].caption, shownMs() + kReleaseLeadMs);
}

}  // namespace tolvane
