#include "player/transport.h"

namespace tolvane {

Transport::Transport(Channel& channel, PlayerState& state, StatusRefresh& refresh, MenuCommands& menu,
                     EndOfDiscWatch& endOfDisc)
    : m_channel(channel)
    , m_state(state)
    , m_refresh(refresh)
    , m_menu(menu)
    , m_endOfDisc(endOfDisc)
{
}

void Transport::play()
{
    const std::optional<DriveMode> mode = m_channel.queryMode();
    if (m_state.parkedAtStart) {
        m_endOfDisc.endForCommand();
        m_channel.send("seek cdaudio to start");
        m_channel.send("play cdaudio");
        m_state.parkedAtStart = false;
    } else if (mode) {
        switch (*mode) {
        case DriveMode::Playing:
            m_endOfDisc.endForCommand();
            m_channel.send("pause cdaudio");
            break;
        case DriveMode::Stopped:
            // A resume leaves the watch to what the device does: a disc that
            // plays ends it at the fifth tick; one already at its end, which
            // plays nothing, still starts over or parks there.
            m_channel.send("play cdaudio");
            break;
        case DriveMode::Paused:
        case DriveMode::Seeking:
        case DriveMode::Open:
        case DriveMode::NotReady:
            break;
        }
    }
    m_refresh.run();
}

void Transport::stop()
{
    m_state.parkedAtStart = true;
    m_endOfDisc.endForCommand();
    m_channel.send("stop cdaudio");
    m_channel.send("seek cdaudio to start");
    m_refresh.run();
}

void Transport::eject()
{
    m_channel.send(m_state.doorClosed ? "set cdaudio door open" : "set cdaudio door closed");
    m_state.doorClosed = !m_state.doorClosed;
    m_state.parkedAtStart = true;
    m_endOfDisc.endForCommand();
    m_menu.rebuildTrackMenu();
}

void Transport::playUnlessPlaying()
{
    const std::optional<DriveMode> mode = m_channel.queryMode();
    m_endOfDisc.parkIfEnding();
    if (mode != DriveMode::Playing)
        play();
}

void Transport::pauseIfPlaying()
{
    if (m_channel.queryMode() == DriveMode::Playing)
        play();
}

void Transport::remotePlayPause()
{
    m_endOfDisc.parkIfEnding();
    play();
}

}  // namespace tolvane
