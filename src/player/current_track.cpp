// The current track's length and CD-TEXT, and the track display's tooltip
// made from them.

#include "player/current_track.h"

#include "device/position_text.h"

namespace tolvane {

namespace {

// "Title — Performer", or whichever of the two there is.
std::string titleLine(const std::string& title, const std::string& performer)
{
    if (title.empty() || performer.empty())
        return title + performer;
    return title + " \u2014 " + performer;
}

std::string toolTipText(const CurrentTrack& current, bool parked)
{
    // Parked, the display shows the disc's track count: no track is current.
    const std::string track = parked ? std::string() : titleLine(current.title, current.performer);
    const std::string disc = titleLine(current.discTitle, current.discPerformer);
    // Under the titles, what names the recording and the release.
    const std::string codes[] = {
        parked || current.isrc.empty() ? std::string() : "ISRC: " + current.isrc,
        current.catalog.empty() ? std::string() : "Cat\u00e1logo: " + current.catalog,
    };
    std::string text;
    for (const std::string& line : {track, disc, codes[0], codes[1]}) {
        if (line.empty())
            continue;
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

}  // namespace

void TrackFollower::follow(bool parked, bool startsOver)
{
    m_standsAt = parseTmsf(m_channel.status().position).value_or(Tmsf{}).track;
    followTrack(startsOver ? 1 : m_standsAt, parked);
}

void TrackFollower::followAgain(bool parked, bool startsOver)
{
    if (m_tipShown)
        followTrack(startsOver ? 1 : m_standsAt, parked);
}

void TrackFollower::followTrack(int track, bool parked)
{
    const DeviceStatus& dev = m_channel.status();
    const bool changed = track != m_current.number || !m_tipShown || parked != m_tipParked;
    if (track != m_current.number) {
        if (!m_discTextRead) {
            m_channel.queryDiscText();
            m_current.discTitle = dev.discTitle;
            m_current.discPerformer = dev.discPerformer;
            m_channel.queryCatalog();
            m_current.catalog = dev.catalog;
            m_discTextRead = true;
            m_titles.discFound();
        }
        m_current.number = track;
        m_current.lengthMs = 0;
        m_current.title.clear();
        m_current.performer.clear();
        m_current.isrc.clear();
        if (track > 0) {
            m_channel.queryTrackLength(track);
            m_current.lengthMs = msOf(parseMsf(dev.trackLength).value_or(Msf{}));
            m_channel.queryTrackText(track);
            m_current.title = dev.trackTitle;
            m_current.performer = dev.trackPerformer;
            m_channel.queryTrackIsrc(track);
            m_current.isrc = dev.trackIsrc;
        }
    }
    // Made again only when it can differ: a steady second builds no text.
    if (changed)
        m_face[El::Track].toolTip = toolTipText(titled(), parked);
    m_tipShown = true;
    m_tipParked = parked;
}

void TrackFollower::forget()
{
    if (m_discTextRead)
        m_titles.discGone();
    m_current = {};
    m_standsAt = 0;
    m_discTextRead = false;
    m_tipShown = false;
    m_face[El::Track].toolTip.clear();
}

CurrentTrack TrackFollower::titled() const
{
    CurrentTrack track = m_current;
    if (track.number < 1)
        return track;
    if (const TrackTitles* titles = m_titles.track(track.number)) {
        fillIn(track.title, titles->title);
        fillIn(track.performer, titles->artist);
    }
    fillIn(track.discTitle, m_titles.titles().album);
    fillIn(track.discPerformer, m_titles.titles().albumArtist);
    track.coverPath = m_titles.titles().coverPath;
    return track;
}

void TrackFollower::titlesChanged()
{
    if (m_tipShown)
        m_face[El::Track].toolTip = toolTipText(titled(), m_tipParked);
}

}  // namespace tolvane
