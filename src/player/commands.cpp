// Transport, track navigation and the popup menu's commands.

#include "player/player.h"

#include "device/position_text.h"

#include <climits>

namespace tolvane {

void Player::play()
{
    const std::optional<DriveMode> mode = m_channel.queryMode();
    if (m_state.parkedAtStart) {
        m_channel.send("seek cdaudio to start");
        m_channel.send("play cdaudio");
        m_state.parkedAtStart = false;
    } else if (mode == DriveMode::Playing) {
        m_channel.send("pause cdaudio");
    } else if (mode == DriveMode::Stopped) {
        m_channel.send("play cdaudio");
    }
    refresh();
}

void Player::stop()
{
    m_state.parkedAtStart = true;
    m_channel.send("stop cdaudio");
    m_channel.send("seek cdaudio to start");
    refresh();
}

void Player::eject()
{
    m_channel.send(m_state.doorClosed ? "set cdaudio door open" : "set cdaudio door closed");
    m_state.doorClosed = !m_state.doorClosed;
    m_state.parkedAtStart = true;
    rebuildTrackMenu();
}

void Player::endOfDiscTick()
{
    if (m_state.endOfDiscTicks < INT_MAX)
        ++m_state.endOfDiscTicks;
    // Only the fifth tick since the refresh armed the timer acts.
    if (m_state.endOfDiscTicks != 5)
        return;
    if (m_channel.status().mode != DriveMode::Stopped) {
        // Someone started a track in the last seconds: this end of the disc
        // is over. Stop so the refresh can arm the timer for the next one.
        stopTimer(TimerId::EndOfDisc);
        return;
    }
    if (m_state.repeat) {
        m_state.parkedAtStart = false;
        m_channel.send("stop cdaudio");
        m_channel.send("seek cdaudio to start");
        m_channel.send("play cdaudio");
        refresh();
        stopTimer(TimerId::EndOfDisc);
    } else {
        m_state.parkedAtStart = true;
        setPicture(El::Indicator, Pic::IndStop);
        stopTimer(TimerId::EndOfDisc);
        refresh();
    }
}

// Asks where `track` starts and goes there, playing on when the disc plays
// and pausing there otherwise. A failed query sends the command with an
// empty argument.
void Player::goToTrack(int track)
{
    const std::string start = m_channel.query("status cdaudio position track " + std::to_string(track), 15);
    if (m_channel.status().mode != DriveMode::Playing) {
        m_channel.send("pause cdaudio");
        m_channel.send("seek cdaudio to " + start);
    } else {
        m_channel.send("play cdaudio from " + start);
    }
}

// Whether the device calls `track` a data track, which it would refuse to
// play. A failed query counts as audio, so the move goes ahead as it would
// without asking.
bool Player::isDataTrack(int track)
{
    return m_channel.query("status cdaudio type track " + std::to_string(track), 15) == "other";
}

void Player::previous()
{
    const DeviceStatus& dev = m_channel.status();
    m_channel.queryPosition();
    m_state.parkedAtStart = false;
    // Within a track's first second, back to the audio track before; later,
    // back to the start of this one. Track 1 does not wrap, nor does the
    // hidden track 0; with only data before it, a track starts again.
    const Tmsf at = parseTmsf(dev.position).value_or(Tmsf{});
    const int current = at.track;
    int target = current;
    if (at.time.minutes == 0 && at.time.seconds == 0 && current > 1) {
        target = current - 1;
        while (target >= 1 && isDataTrack(target))
            --target;
        if (target < 1)
            target = current;
    }
    goToTrack(target);
    refresh();
}

void Player::next()
{
    const DeviceStatus& dev = m_channel.status();
    m_channel.queryTrackCount();
    m_channel.queryPosition();
    m_state.parkedAtStart = false;
    // The next audio track, wrapping to track 1 after the last one: an
    // enhanced CD's data track is passed over as if the disc ended before it.
    const int current = parseTmsf(dev.position).value_or(Tmsf{}).track;
    const int count = dev.trackCount;
    int target = current == count ? 1 : current + 1;
    for (int tried = 1; tried < count && isDataTrack(target); ++tried)
        target = target >= count ? 1 : target + 1;
    goToTrack(target);
    m_channel.queryPosition();
    showPosition(false);
    refresh();
}

void Player::playTrack(int n)
{
    m_state.parkedAtStart = false;
    m_channel.send("stop cdaudio");
    m_channel.send("play cdaudio from " + std::to_string(n));
    displayAfterMenuPlay();
}

void Player::playFromStart()
{
    m_state.parkedAtStart = false;
    m_channel.send("stop cdaudio");
    m_channel.send("seek cdaudio to start");
    m_channel.send("play cdaudio");
    displayAfterMenuPlay();
}

void Player::displayAfterMenuPlay()
{
    m_channel.queryPosition();
    showPosition(true);
    setButton(El::Previous, true, Pic::prevarr);
    setButton(El::Next, true, Pic::nextarr);
    setButton(El::Play, true, Pic::pausearr);
    setButton(El::Stop, true, Pic::stoparr);
    setButton(El::Eject, true, Pic::ejectarr);
    setButton(El::Rewind, true, Pic::rewarr);
    setButton(El::FastForward, true, Pic::ffwdarr);
}

// The menu's check mark is not set here: the repeat button leaves it to the
// next rebuild of the track list.
void Player::setRepeat(bool on)
{
    m_state.repeat = on;
    setPicture(El::Repeat, on ? Pic::reptrue : Pic::repfalse);
}

void Player::toggleAlwaysOnTop()
{
    // An odd stored number counts as on here, though startup left the
    // window in the normal band.
    const bool on = !m_state.onTop && !m_oddTopMost;
    m_oddTopMost.reset();
    m_state.onTop = on;
    m_menu[MenuItem::AlwaysOnTop].checked = on;
    m_face.onTop = on;
    m_host.placeWindow(on);
}

void Player::runMenuChoice(MenuChoice choice)
{
    switch (choice.item) {
    case MenuItem::Extended:
        toggleLayout();
        break;
    case MenuItem::AlwaysOnTop:
        toggleAlwaysOnTop();
        break;
    case MenuItem::DefaultPosition:
        m_face.left = defaultLeft();
        m_face.top = defaultTop();
        break;
    case MenuItem::Repeat:
        setRepeat(!m_state.repeat);
        m_menu[MenuItem::Repeat].checked = m_state.repeat;
        break;
    case MenuItem::SavePosition:
        m_menu[MenuItem::SavePosition].checked = !m_menu[MenuItem::SavePosition].checked;
        break;
    case MenuItem::Help:
        m_host.openHelp();
        break;
    case MenuItem::Exit:
        m_host.requestClose();
        break;
    case MenuItem::PlayFromStart:
        playFromStart();
        break;
    case MenuItem::PlayTrack:
        if (choice.track >= 1 && choice.track <= m_menu.trackCount())
            playTrack(choice.track);
        break;
    case MenuItem::SeparatorBeforeRepeat:
    case MenuItem::SeparatorBeforePlay:
    case MenuItem::SeparatorBeforeSavePosition:
    case MenuItem::SeparatorBeforeHelp:
    case MenuItem::SeparatorBeforeExit:
    case MenuItem::Count:
        break;
    }
}

}  // namespace tolvane
