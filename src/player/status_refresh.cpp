#include "player/status_refresh.h"

#include "device/position_text.h"
#include "player/button_looks.h"

namespace tolvane {

void showPosition(Face& face, std::string_view tmsf, bool keepSameTrack)
{
    const Tmsf at = parseTmsf(tmsf).value_or(Tmsf{});
    std::string track = twoDigitText(at.track);
    if (!keepSameTrack || track != face[El::Track].caption)
        face[El::Track].caption = std::move(track);
    face[El::Minutes].caption = twoDigitText(at.time.minutes);
    face[El::Seconds].caption = twoDigitText(at.time.seconds);
}

StatusRefresh::StatusRefresh(Channel& channel, Face& face, PlayerState& state, EndOfDiscWatch& endOfDisc,
                             DiscTitleStore& titles)
    : m_channel(channel)
    , m_face(face)
    , m_state(state)
    , m_endOfDisc(endOfDisc)
    , m_follower(channel, face, titles)
{
    m_face.timer(TimerId::StatusRefresh) = {kIntervalMs, true};
}

void StatusRefresh::showNoDisc()
{
    m_follower.forget();
    showLight(PlayState::NoDisc);
    for (El el : {El::Track, El::Minutes, El::Seconds})
        m_face[el].caption = "00";
    setEnabled(m_face, El::Previous, false);
    setEnabled(m_face, El::Next, false);
    m_face[El::Play].enabled = false;
    m_face[El::Play].usable = false;
    showPlayButton(m_face, false);
    setEnabled(m_face, El::Stop, false);
    setEnabled(m_face, El::Eject, true);
    setEnabled(m_face, El::Rewind, false);
    setEnabled(m_face, El::FastForward, false);
}

void StatusRefresh::showLight(PlayState now)
{
    switch (now) {
    case PlayState::NoDisc: m_face[El::Indicator].picture = Pic::IndNoCD; break;
    case PlayState::Playing: m_face[El::Indicator].picture = Pic::IndPlay; break;
    case PlayState::Paused:
    case PlayState::StoppedInPlace:
    case PlayState::Ending: m_face[El::Indicator].picture = Pic::IndPause; break;
    case PlayState::Parked: m_face[El::Indicator].picture = Pic::IndStop; break;
    case PlayState::Unsettled:
    case PlayState::NotReady: break;  // the light as it was
    }
}

void StatusRefresh::showUsable(std::optional<DriveMode> mode)
{
    constexpr El kTransport[] = {El::Previous, El::Next, El::Play, El::Stop, El::Eject, El::Rewind, El::FastForward};
    switch (mode.value_or(DriveMode::NotReady)) {
    case DriveMode::Playing:
    case DriveMode::Paused:
    case DriveMode::Stopped:
        for (El el : kTransport)
            m_face[el].usable = m_face[el].enabled;
        break;
    case DriveMode::Seeking:
        // A disc is in and the seek ends of itself: every command still
        // works, and one that comes meanwhile is taken.
        for (El el : kTransport)
            m_face[el].usable = el != El::Stop || !m_state.parkedAtStart;
        break;
    case DriveMode::Open:
    case DriveMode::NotReady:
        break;  // as the enabled states, left as they were
    }
}

void StatusRefresh::run()
{
    const DeviceStatus& dev = m_channel.status();
    m_channel.send("set cdaudio time format tmsf");
    const std::optional<DriveMode> mode = m_channel.queryMode();
    m_channel.queryPosition();
    m_channel.queryMediaPresent();
    const PlayState now = playState();
    if (now == PlayState::NoDisc) {
        showNoDisc();
        return;
    }
    m_state.doorClosed = true;

    if (mode == DriveMode::Playing || mode == DriveMode::Paused)
        showPosition(m_face, dev.position, true);

    auto setRow = [this](bool stop, bool eject, bool scrub) {
        m_face[El::Stop].enabled = stop;
        m_face[El::Eject].enabled = eject;
        m_face[El::Rewind].enabled = scrub;
        m_face[El::FastForward].enabled = scrub;
    };
    auto setNav = [this](bool on) {
        for (El el : {El::Previous, El::Next, El::Play})
            m_face[el].enabled = on;
    };
    showLight(now);
    // A mode outside the four, or none, leaves the states as they were.
    switch (mode.value_or(DriveMode::NotReady)) {
    case DriveMode::Paused:
        setNav(true);
        setRow(true, true, true);
        break;
    case DriveMode::Playing:
        m_endOfDisc.checkWhilePlaying();
        setNav(true);
        showPlayButton(m_face, true);
        setRow(true, true, true);
        break;
    case DriveMode::Seeking:
        setNav(false);
        showPlayButton(m_face, true);
        setRow(false, true, false);
        break;
    case DriveMode::Stopped:
        setNav(true);
        showPlayButton(m_face, false);
        setRow(!m_state.parkedAtStart, true, true);
        break;
    case DriveMode::Open:
    case DriveMode::NotReady:
        break;
    }

    // The scrub pair always shares one state, and rewind's decides both pictures.
    m_face[El::FastForward].enabled = m_face[El::Rewind].enabled;
    for (El el : {El::Rewind, El::FastForward, El::Previous, El::Next, El::Stop, El::Eject})
        showState(m_face, el);

    if (m_state.parkedAtStart) {
        setEnabled(m_face, El::Rewind, true);
        setEnabled(m_face, El::FastForward, true);
        m_channel.queryTrackCount();
        m_channel.queryLength();
        const Msf length = parseMsf(dev.length).value_or(Msf{});
        m_face[El::Track].caption = twoDigitText(dev.trackCount);
        m_face[El::Minutes].caption = twoDigitText(length.minutes);
        m_face[El::Seconds].caption = twoDigitText(length.seconds);
    }
    showUsable(mode);
    m_state.trackText = twoDigitText(parseTmsf(dev.position).value_or(Tmsf{}).track);
    // Stopped and parked, or about to be, the current track is the one Play
    // starts. A disc that plays while parked (another program started it)
    // is where it plays.
    m_follower.follow(m_state.parkedAtStart, startsOver(now));
}

void StatusRefresh::repeatChanged()
{
    if (m_channel.status().mediaPresent)
        m_follower.followAgain(m_state.parkedAtStart, startsOver(playState()));
}

}  // namespace tolvane
