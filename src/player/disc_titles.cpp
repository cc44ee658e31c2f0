// How titles found outside the device reach the face, the menu and the
// current track.

#include "player/player.h"

namespace tolvane {

namespace {

const TrackTitles* titlesOf(const DiscTitles& titles, int track)
{
    if (track < 1 || static_cast<std::size_t>(track) > titles.tracks.size())
        return nullptr;
    return &titles.tracks[static_cast<std::size_t>(track) - 1];
}

void fillIn(std::string& field, const std::string& fallback)
{
    if (field.empty())
        field = fallback;
}

}  // namespace

void Player::setDiscTitles(DiscTitles titles)
{
    m_discTitles = std::move(titles);
    auto& tracks = m_menu.tracks();
    for (std::size_t n = 1; n < tracks.size(); ++n)
        tracks[n].toolTip = trackMenuToolTip(static_cast<int>(n));
    updateTrackToolTip();
}

CurrentTrack Player::titledTrack() const
{
    CurrentTrack track = m_current;
    if (track.number < 1)
        return track;
    if (const TrackTitles* titles = titlesOf(m_discTitles, track.number)) {
        fillIn(track.title, titles->title);
        fillIn(track.performer, titles->artist);
    }
    fillIn(track.discTitle, m_discTitles.album);
    fillIn(track.discPerformer, m_discTitles.albumArtist);
    track.coverPath = m_discTitles.coverPath;
    return track;
}

// "Title — Artist" when the track's artist is not the disc's, else the title.
std::string Player::trackMenuToolTip(int n) const
{
    const TrackTitles* titles = titlesOf(m_discTitles, n);
    if (!titles || titles->title.empty())
        return {};
    if (titles->artist.empty() || titles->artist == m_discTitles.albumArtist)
        return titles->title;
    return titles->title + " \u2014 " + titles->artist;
}

void Player::tellDiscListener(bool present)
{
    if (m_discListener)
        m_discListener(present);
}

}  // namespace tolvane
