#include "mpris/mpris_adaptors.h"

#include "common/log_line.h"
#include "drive/device_uri.h"
#include "mpris/mpris_bus_object.h"
#include "mpris/mpris_service.h"
#include "player/player.h"

#include <cmath>

namespace tolvane {

MprisRootAdaptor::MprisRootAdaptor(MprisService& service, QObject* object)
    : QDBusAbstractAdaptor(object)
    , m_service(service)
{
}

void MprisRootAdaptor::Raise()
{
    m_service.raise();
}

void MprisRootAdaptor::Quit()
{
    // As "&Salir": the window closes from the event loop and the settings are saved.
    m_service.run([](Player& p) { p.runMenuChoice({MenuItem::Exit, 0}); });
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService& service, QObject* object)
    : QDBusAbstractAdaptor(object)
    , m_service(service)
{
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return m_service.playbackStatus();
}

QString MprisPlayerAdaptor::loopStatus() const
{
    return m_service.loopStatus();
}

void MprisPlayerAdaptor::setLoopStatus(const QString& status)
{
    // The player repeats the whole disc or nothing: "Track" is not offered.
    if (status != QLatin1String("Playlist") && status != QLatin1String("None"))
        return;
    const bool on = status == QLatin1String("Playlist");
    m_service.run([on](Player& p) {
        if (p.state().repeat != on)
            p.runMenuChoice({MenuItem::Repeat, 0});
    });
}

QString MprisPlayerAdaptor::refusal(const QString& property, const QVariant& value) const
{
    if (property == QLatin1String("LoopStatus")) {
        const QString status = value.toString();
        if (status == QLatin1String("None") || status == QLatin1String("Playlist"))
            return {};
        if (status == QLatin1String("Track"))
            return QStringLiteral("LoopStatus Track is not offered: only the whole disc repeats");
        return QStringLiteral("LoopStatus is None, Track or Playlist, not %1").arg(status);
    }
    if (property == QLatin1String("Volume"))
        return std::isnan(value.toDouble()) ? QStringLiteral("Volume is a number from 0.0 to 1.0") : QString();
    if (property == QLatin1String("Rate"))
        return value.toDouble() == 1.0 ? QString() : QStringLiteral("the player plays at the rate 1.0 only");
    return {};
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return m_service.metadata();
}

qlonglong MprisPlayerAdaptor::position()
{
    return m_service.position();
}

bool MprisPlayerAdaptor::canSeek() const
{
    return m_service.canSeek();
}

bool MprisPlayerAdaptor::canGoNext() const
{
    return m_service.controls().canGoNext;
}

bool MprisPlayerAdaptor::canGoPrevious() const
{
    return m_service.controls().canGoPrevious;
}

bool MprisPlayerAdaptor::canPlay() const
{
    return m_service.controls().canPlay;
}

bool MprisPlayerAdaptor::canPause() const
{
    return m_service.controls().canPause;
}

double MprisPlayerAdaptor::volume() const
{
    return m_service.volume();
}

void MprisPlayerAdaptor::setVolume(double level)
{
    m_service.setVolume(level);
}

void MprisPlayerAdaptor::Next()
{
    m_service.run([](Player& p) { p.next(); });
}

void MprisPlayerAdaptor::Previous()
{
    m_service.run([](Player& p) { p.previous(); });
}

void MprisPlayerAdaptor::Pause()
{
    m_service.run([](Player& p) { p.pauseIfPlaying(); });
}

void MprisPlayerAdaptor::PlayPause()
{
    m_service.run([](Player& p) { p.remotePlayPause(); });
}

void MprisPlayerAdaptor::Stop()
{
    m_service.run([](Player& p) { p.stop(); });
}

void MprisPlayerAdaptor::Play()
{
    m_service.run([](Player& p) { p.playUnlessPlaying(); });
}

void MprisPlayerAdaptor::Seek(qlonglong offset)
{
    m_service.run([this, offset](Player& p) {
        if (const std::optional<TrackTime> landed = p.seekBy(offset / 1000))
            emit Seeked(landed->ms * 1000);
    });
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position)
{
    m_service.run([this, path = trackId.path(), position](Player& p) {
        // A request for a track that is no longer current is stale, and a
        // place outside the track is ignored.
        const CurrentTrack& current = p.currentTrack();
        if (current.number < 1 || path != MprisService::trackId(current.number) || position < 0
            || (current.lengthMs > 0 && position > current.lengthMs * 1000))
            return;
        p.goToTrackTime(std::to_string(current.number), position / 1000);
        emit Seeked(position);
    });
}

QString MprisPlayerAdaptor::OpenUri(const QString& uri)
{
    // A cdda:// URI names a drive (the desktop's for an inserted disc): the
    // player opens it and plays it, and answers once it knows whether the
    // drive opened. Anything else is refused.
    const DeviceUri named = deviceFromUri(uri.toStdString());
    if (!uri.startsWith(QLatin1String("cdda:"), Qt::CaseInsensitive) || named.kind != DeviceUri::Kind::Device)
        return named.kind == DeviceUri::Kind::Refused ? QString::fromStdString(named.why)
                                                      : QStringLiteral("\"%1\" is not a cdda:// URI").arg(QString::fromStdString(shortened(uri.toStdString())));
    m_service.openDevice(named.device, m_service.deferAnswer());
    return {};
}

}  // namespace tolvane
