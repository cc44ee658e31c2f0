#include "player/scrub.h"

#include "device/position_text.h"
#include "player/button_looks.h"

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

}  // namespace

Scrub::Scrub(Channel& channel, Face& face, PlayerState& state, StatusRefresh& refresh, Positioning& positioning)
    : m_channel(channel)
    , m_face(face)
    , m_state(state)
    , m_refresh(refresh)
    , m_positioning(positioning)
{
    m_face.timer(TimerId::ScrubForward) = {kFirstIntervalMs, false};
    m_face.timer(TimerId::ScrubBack) = {kFirstIntervalMs, false};
}

long long Scrub::shownMs() const
{
    return (leadingNumber(m_face[El::Minutes].caption) * 60 + leadingNumber(m_face[El::Seconds].caption)) * 1000;
}

void Scrub::stepForward()
{
    const long long secs = leadingNumber(m_face[El::Seconds].caption);
    if (secs < 59) {
        m_face[El::Seconds].caption = twoDigitText(secs + 1);
        return;
    }
    m_face[El::Seconds].caption = "00";
    m_face[El::Minutes].caption = twoDigitText(leadingNumber(m_face[El::Minutes].caption) + 1);
}

void Scrub::stepBack()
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
    // Before the first track (1, or the hidden audio's 0) comes the last.
    const long long track = leadingNumber(m_state.trackText);
    showTrackEnd(track <= 1 ? m_rewindTrackCount : static_cast<int>(track - 1));
}

// The display at the end of `track`: its length, "mm:ss:ff" in tmsf. A
// failed query shows 00:00 of it rather than blanks the next step could not
// count down from.
void Scrub::showTrackEnd(int track)
{
    m_state.trackText = std::to_string(track);
    m_channel.queryTrackLength(track);
    const Msf length = parseMsf(m_channel.status().trackLength).value_or(Msf{});
    m_face[El::Track].caption = twoDigitText(track);
    m_face[El::Seconds].caption = twoDigitText(length.seconds);
    m_face[El::Minutes].caption = twoDigitText(length.minutes);
}

void Scrub::countTick(TimerId timer)
{
    const auto& schedule = timer == TimerId::ScrubForward ? kForwardSchedule : kBackSchedule;
    if (m_ticks >= schedule[std::size(schedule) - 1].tick)
        return;
    ++m_ticks;
    for (const Step& step : schedule)
        if (m_ticks == step.tick)
            m_face.setTimerInterval(timer, step.interval);
}

void Scrub::press(El button)
{
    m_refresh.holdOff();
    showPressed(m_face, button);
    if (button == El::FastForward) {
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
    m_ticks = 0;
    m_face.startTimer(timerOf(button));
}

void Scrub::tick(TimerId timer)
{
    countTick(timer);
    if (timer == TimerId::ScrubForward)
        fastForwardTick();
    else
        stepBack();  // no time format command during a rewind hold
}

void Scrub::fastForwardTick()
{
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

void Scrub::release(El button)
{
    showReleased(m_face, button);
    m_refresh.resume();
    m_face.stopTimer(timerOf(button));
    m_face.setTimerInterval(timerOf(button), kFirstIntervalMs);
    // The track as the display shows it; the mode is that of the last
    // refresh before the press, since none runs during a hold.
    m_positioning.landAt(m_face[El::Track].caption, shownMs() + kReleaseLeadMs);
}

}  // namespace tolvane
