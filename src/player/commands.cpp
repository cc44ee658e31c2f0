// Transport, track navigation and the popup menu's commands.

#include "player/player.h"

#include <climits>

namespace tolvane {

void Player::Play()
{
    const DeviceStatus& dev = m_channel.status();
    m_channel.Get_Mode();
    if (m_state.AtStart != 0) {
        m_channel.SendCommand("seek cdaudio to start");
        m_channel.SendCommand("play cdaudio");
        m_state.AtStart = 0;
    } else if (dev.CurMode == "playing") {
        m_channel.SendCommand("pause cdaudio");
    } else if (dev.CurMode == "stopped") {
        m_channel.SendCommand("play cdaudio");
    }
    refresh();
}

void Player::Stop()
{
    m_state.AtStart = 1;
    m_channel.SendCommand("stop cdaudio");
    m_channel.SendCommand("seek cdaudio to start");
    refresh();
}

void Player::Eject()
{
    m_channel.SendCommand(m_state.DoorClosed == -1 ? "set cdaudio door open" : "set cdaudio door closed");
    m_state.DoorClosed = static_cast<std::int16_t>(~m_state.DoorClosed);
    m_state.AtStart = 1;
    Get_Tracks();
}

void Player::Timer2_Tick()
{
    if (m_state.EndTicks < SHRT_MAX)
        ++m_state.EndTicks;
    if (m_state.EndTicks != 5)
        return;
    if (m_channel.status().CurMode != "stopped") {
        // Someone started a track in the last seconds: this end of the disc
        // is over. Stop so the refresh can arm the timer for the next one.
        stopTimer(TimerId::Timer2);
        return;
    }
    if (m_state.RepeatOn != 0) {
        m_state.AtStart = 0;
        m_channel.SendCommand("stop cdaudio");
        m_channel.SendCommand("seek cdaudio to start");
        m_channel.SendCommand("play cdaudio");
        refresh();
        stopTimer(TimerId::Timer2);
    } else {
        m_state.AtStart = 1;
        setPicture(El::Ind, Pic::IndStop);
        stopTimer(TimerId::Timer2);
        refresh();
    }
}

// Asks where TargetTrack starts and goes there, playing on when the disc
// plays and pausing there otherwise.
void Player::goToTargetTrack()
{
    m_state.CmdArg = m_channel.SendQuery("status cdaudio position track " + std::to_string(m_state.TargetTrack), 15);
    if (m_channel.status().CurMode != "playing") {
        m_channel.SendCommand("pause cdaudio");
        m_channel.SendCommand("seek cdaudio to " + m_state.CmdArg);
    } else {
        m_channel.SendCommand("play cdaudio from " + m_state.CmdArg);
    }
}

void Player::Previous()
{
    const DeviceStatus& dev = m_channel.status();
    m_channel.Get_Position();
    m_state.AtStart = 0;
    const auto t = static_cast<std::int16_t>(leadingNumber(mid(dev.CurPos, 1, 2)));
    if (mid(dev.CurPos, 4, 5) != "00:00")
        m_state.TargetTrack = t;
    else
        m_state.TargetTrack = t != 1 ? static_cast<std::int16_t>(t - 1) : std::int16_t{1};
    goToTargetTrack();
    refresh();
}

void Player::Next()
{
    const DeviceStatus& dev = m_channel.status();
    m_channel.Get_NumTracks();
    m_channel.Get_Position();
    m_state.AtStart = 0;
    const auto t = static_cast<std::int16_t>(leadingNumber(mid(dev.CurPos, 1, 2)));
    m_state.TargetTrack = t == dev.NumTracks ? std::int16_t{1} : static_cast<std::int16_t>(t + 1);
    goToTargetTrack();
    m_channel.Get_Position();
    showPosition(false);
    refresh();
}

void Player::playTrack(int n)
{
    m_state.AtStart = 0;
    m_state.CmdArg = std::to_string(n);
    m_channel.SendCommand("stop cdaudio");
    m_channel.SendCommand("play cdaudio from " + std::to_string(n));
    displayAfterMenuPlay();
}

void Player::playFromStart()
{
    m_state.AtStart = 0;
    m_channel.SendCommand("stop cdaudio");
    m_channel.SendCommand("seek cdaudio to start");
    m_channel.SendCommand("play cdaudio");
    displayAfterMenuPlay();
}

void Player::displayAfterMenuPlay()
{
    m_channel.Get_Position();
    showPosition(true);
    setButton(El::prev, true, Pic::prevarr);
    setButton(El::fwrd, true, Pic::nextarr);
    setButton(El::play, true, Pic::pausearr);
    setButton(El::stp, true, Pic::stoparr);
    setButton(El::eject, true, Pic::ejectarr);
    setButton(El::rew, true, Pic::rewarr);
    setButton(El::ffwd, true, Pic::ffwdarr);
}

void Player::repeatToggle()
{
    const bool wasOn = m_state.RepeatOn != 0;
    m_state.RepeatOn = static_cast<std::int16_t>(~m_state.RepeatOn);
    setPicture(El::repeat, wasOn ? Pic::repfalse : Pic::reptrue);
}

void Player::alwaysOnTopToggle()
{
    const bool on = m_state.OnTop == 0;
    m_state.OnTop = on ? 1 : 0;
    m_menu.item("visib").checked = on;
    m_face.onTop = on;
    m_host.placeWindow(on);
}

void Player::menuCommand(std::string_view item)
{
    if (item == "extendido") {
        layoutSwitch();
    } else if (item == "visib") {
        alwaysOnTopToggle();
    } else if (item == "mnuPosOrig") {
        m_face.left = defaultLeft();
        m_face.top = 0;
    } else if (item == "mnuRepetir") {
        m_state.RepeatOn = static_cast<std::int16_t>(~m_state.RepeatOn);
        m_menu.item("mnuRepetir").checked = m_state.RepeatOn == -1;
        setPicture(El::repeat, m_state.RepeatOn == -1 ? Pic::reptrue : Pic::repfalse);
    } else if (item == "mnuGuardarPos") {
        MenuItem& save = m_menu.item("mnuGuardarPos");
        save.checked = !save.checked;
    } else if (item == "help") {
        m_host.openHelp(m_state.helpFile);
    } else if (item == "exit") {
        m_host.requestClose();
    } else if (item == "princ") {
        playFromStart();
    }
}

void Player::menuTrack(int n)
{
    if (n >= 1 && n <= m_state.MenuTracks)
        playTrack(n);
}

}  // namespace tolvane
