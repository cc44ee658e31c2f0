// How titles found outside the device reach the face, the menu and the
// current track.

#include "player/disc_titles.h"

#include "player/player.h"

namespace tolvane {

DiscTitles filledIn(DiscTitles first, const DiscTitles& fallback)
{
    fillIn(first.album, fallback.album);
    fillIn(first.albumArtist, fallback.albumArtist);
    if (first.tracks.size() < fallback.tracks.size())
        first.tracks.resize(fallback.tracks.size());
    for (std::size_t i = 0; i < fallback.tracks.size(); ++i) {
        fillIn(first.tracks[i].title, fallback.tracks[i].title);
        fillIn(first.tracks[i].artist, fallback.tracks[i].artist);
    }
    return first;
}

const TrackTitles* DiscTitleStore::track(int n) const
{
    if (n < 1 || static_cast<std::size_t>(n) > m_titles.tracks.size())
        return nullptr;
    return &m_titles.tracks[static_cast<std::size_t>(n) - 1];
}

std::string DiscTitleStore::menuToolTip(int n) const
{
    const TrackTitles* titles = track(n);
    if (!titles || titles->title.empty())
        return {};
    if (titles->artist.empty() || titles->artist == m_titles.albumArtist)
        return titles->title;
    return titles->title + " \u2014 " + titles->artist;
}

void DiscTitleStore::discFound()
{
    if (m_listener)
        m_listener(true);
}

void DiscTitleStore::discGone()
{
    m_titles = {};
    if (m_listener)
        m_listener(false);
}

void Player::setDiscTitles(DiscTitles titles)
{
    DiscTitleStore& store = m_refresh.titles();
    store.set(std::move(titles));
    auto& tracks = m_menu.tracks();
    for (std::size_t n = 1; n < tracks.size(); ++n)
        tracks[n].toolTip = store.menuToolTip(static_cast<int>(n));
    m_refresh.titlesChanged();
}

}  // namespace tolvane
