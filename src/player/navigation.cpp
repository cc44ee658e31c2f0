#include "player/navigation.h"

#include "device/position_text.h"
#include "player/button_looks.h"

#include <string>

namespace tolvane {

Navigation::Navigation(Channel& channel, Face& face, PlayerState& state, StatusRefresh& refresh)
    : m_channel(channel)
    , m_face(face)
    , m_state(state)
    , m_refresh(refresh)
{
}

// Asks where `track` starts and goes there, playing on when the disc plays
// and pausing there otherwise. A failed query sends the command with an
// empty argument.
void Navigation::goToTrack(int track)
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
bool Navigation::isDataTrack(int track)
{
    return m_channel.query("status cdaudio type track " + std::to_string(track), 15) == "other";
}

void Navigation::previous()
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
    m_refresh.run();
}

void Navigation::next()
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
    showPosition(m_face, dev.position, false);
    m_refresh.run();
}

void Navigation::playTrack(int n)
{
    m_state.parkedAtStart = false;
    m_channel.send("stop cdaudio");
    m_channel.send("play cdaudio from " + std::to_string(n));
    displayAfterMenuPlay();
}

void Navigation::playFromStart()
{
    m_state.parkedAtStart = false;
    m_channel.send("stop cdaudio");
    m_channel.send("seek cdaudio to start");
    m_channel.send("play cdaudio");
    displayAfterMenuPlay();
}

// The playing look at once; the indicator and the track follow at the next
// refresh, which also corrects the buttons if the device is not playing.
void Navigation::displayAfterMenuPlay()
{
    m_channel.queryPosition();
    showPosition(m_face, m_channel.status().position, true);
    for (El el : {El::Previous, El::Next, El::Play, El::Stop, El::Eject, El::Rewind, El::FastForward})
        setEnabled(m_face, el, true);
    showPlayButton(m_face, true);
}

}  // namespace tolvane
