#include "player/positioning.h"

#include "device/position_text.h"

#include <algorithm>
#include <string>

namespace tolvane {

Positioning::Positioning(Channel& channel, PlayerState& state, StatusRefresh& refresh, Navigation& navigation)
    : m_channel(channel)
    , m_state(state)
    , m_refresh(refresh)
    , m_navigation(navigation)
{
}

std::optional<TrackTime> Positioning::whereInTrack()
{
    // A scrub tick may have left milliseconds in force.
    m_channel.send("set cdaudio time format tmsf");
    m_channel.queryPosition();
    const std::optional<Tmsf> at = parseTmsf(m_channel.status().position);
    if (!at || at->track < 1)
        return std::nullopt;
    return TrackTime{at->track, msOf(at->time)};
}

void Positioning::goToTrackTime(std::string_view track, std::int64_t msIntoTrack)
{
    go(track, msIntoTrack, true);
}

void Positioning::landAt(std::string_view track, std::int64_t msIntoTrack)
{
    go(track, msIntoTrack, false);
}

void Positioning::go(std::string_view track, std::int64_t msIntoTrack, bool unpark)
{
    m_channel.send("set cdaudio time format milliseconds");
    const auto start = parseMs(m_channel.query("status cdaudio position track " + std::string(track), 25));
    // Without the track's start there is nowhere to go; the refresh still
    // brings back the tmsf format.
    if (start) {
        constexpr std::int64_t kFarPastAnyDisc = 1'000'000'000'000;  // ms
        const std::int64_t from = std::min<std::int64_t>(*start, kFarPastAnyDisc);
        const std::string to = msText(from + std::clamp<std::int64_t>(msIntoTrack, 0, kFarPastAnyDisc));
        if (unpark)
            m_state.parkedAtStart = false;
        if (m_channel.status().mode != DriveMode::Playing) {
            m_channel.send("pause cdaudio");
            m_channel.send("seek cdaudio to " + to);
        } else {
            m_channel.send("play cdaudio from " + to);
        }
    }
    m_refresh.run();
}

std::optional<TrackTime> Positioning::seekBy(std::int64_t offsetMs)
{
    const std::optional<TrackTime> at = whereInTrack();
    if (!at)
        return std::nullopt;
    m_channel.queryTrackLength(at->track);
    const std::int64_t length = msOf(parseMsf(m_channel.status().trackLength).value_or(Msf{}));
    const std::int64_t to = at->ms + offsetMs;
    // An unknown length leaves the end to the device, which refuses a place
    // past the disc.
    if (length > 0 && to >= length) {
        m_navigation.next();
        return std::nullopt;
    }
    const TrackTime target{at->track, std::max<std::int64_t>(0, to)};
    goToTrackTime(std::to_string(target.track), target.ms);
    return target;
}

}  // namespace tolvane
