#include "mpris/mpris_service.h"

#include "mpris/mpris_adaptors.h"
#include "player/player.h"
#include "player/reply_fields.h"

#include <QDBusMessage>
#include <QDBusObjectPath>

namespace tolvane {

namespace {

constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

}  // namespace

MprisService::MprisService(Player& player, MprisWiring wiring, QObject* parent)
    : QObject(parent)
    , m_player(player)
    , m_wiring(std::move(wiring))
{
    new MprisRootAdaptor(*this, &m_object);
    new MprisPlayerAdaptor(*this, &m_object);
}

MprisService::~MprisService() noexcept
{
    if (m_bus) {
        m_bus->unregisterService(QLatin1String(kServiceName));
        m_bus->unregisterObject(QLatin1String(kObjectPath));
    }
}

bool MprisService::publish(const QDBusConnection& bus, QString& why)
{
    if (!bus.isConnected()) {
        why = QStringLiteral("no session bus, so no media keys or desktop media controls: ") + bus.lastError().message();
        return false;
    }
    QDBusConnection connection = bus;
    if (!connection.registerObject(QLatin1String(kObjectPath), &m_object, QDBusConnection::ExportAdaptors)) {
        why = QStringLiteral("cannot serve %1 on the session bus").arg(QLatin1String(kObjectPath));
        return false;
    }
    if (!connection.registerService(QLatin1String(kServiceName))) {
        why = QStringLiteral("the session bus name %1 is taken: %2")
                  .arg(QLatin1String(kServiceName), connection.lastError().message());
        connection.unregisterObject(QLatin1String(kObjectPath));
        return false;
    }
    m_bus = connection;
    // Whoever asks from now on reads the state as it is; changes are told
    // from here on.
    m_announced = current();
    return true;
}

void MprisService::run(std::function<void(Player&)> call)
{
    if (m_wiring.deliver)
        m_wiring.deliver([this, call = std::move(call)] { call(m_player); });
}

void MprisService::openDevice(const std::string& device)
{
    if (m_wiring.deliver && m_wiring.openDevice)
        m_wiring.deliver([this, device] { m_wiring.openDevice(device); });
}

void MprisService::answer(const QDBusMessage& reply)
{
    if (m_bus)
        m_bus->send(reply);
}

QString MprisService::trackId(int n)
{
    // Paths under /org/mpris are reserved to the interface itself.
    return QStringLiteral("/io/github/tolvane/Tolvane/track/%1").arg(n);
}

QString MprisService::playbackStatus() const
{
    const DeviceStatus& dev = m_player.device();
    if (!dev.mediaPresent)
        return QStringLiteral("Stopped");
    if (dev.mode == "playing")
        return QStringLiteral("Playing");
    if (dev.mode == "paused")
        return QStringLiteral("Paused");
    if (dev.mode == "stopped")
        return m_player.state().parkedAtStart ? QStringLiteral("Stopped") : QStringLiteral("Paused");
    if (dev.mode == "open" || dev.mode == "not ready")
        return QStringLiteral("Stopped");
    // Seeking, or a mode the refresh could not read: as before.
    return m_lastStatus;
}

QVariantMap MprisService::metadata() const
{
    const CurrentTrack& track = m_player.currentTrack();
    if (track.number < 1)
        return {};
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId(track.number))));
    map.insert(QStringLiteral("xesam:trackNumber"), track.number);
    if (track.lengthMs > 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(track.lengthMs * 1000));
    auto text = [&map](const char* key, const std::string& value, bool list) {
        if (value.empty())
            return;
        const QString s = QString::fromStdString(value);
        map.insert(QLatin1String(key), list ? QVariant(QStringList{s}) : QVariant(s));
    };
    text("xesam:title", track.title, false);
    text("xesam:artist", track.performer, true);
    text("xesam:album", track.discTitle, false);
    text("xesam:albumArtist", track.discPerformer, true);
    return map;
}

QString MprisService::loopStatus() const
{
    return m_player.state().repeat ? QStringLiteral("Playlist") : QStringLiteral("None");
}

bool MprisService::canSeek() const
{
    return m_player.currentTrack().number > 0;
}

qlonglong MprisService::position()
{
    // While a call is under way the device is not asked: the place the last
    // refresh read serves.
    if (m_wiring.callUnderWay && m_wiring.callUnderWay())
        return positionMs(m_player.device().position) * 1000;
    const std::optional<TrackTime> at = m_player.whereInTrack();
    return at ? at->ms * 1000 : 0;
}

MprisService::Announced MprisService::current() const
{
    return {playbackStatus(), metadata(), loopStatus(), canSeek()};
}

void MprisService::announceChanges()
{
    const Announced now = current();
    m_lastStatus = now.playbackStatus;
    QVariantMap changed;
    if (now.playbackStatus != m_announced.playbackStatus)
        changed.insert(QStringLiteral("PlaybackStatus"), now.playbackStatus);
    if (now.metadata != m_announced.metadata)
        changed.insert(QStringLiteral("Metadata"), now.metadata);
    if (now.loopStatus != m_announced.loopStatus)
        changed.insert(QStringLiteral("LoopStatus"), now.loopStatus);
    if (now.canSeek != m_announced.canSeek)
        changed.insert(QStringLiteral("CanSeek"), now.canSeek);
    m_announced = now;
    if (changed.isEmpty() || !m_bus)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QLatin1String(kPlayerInterface) << changed << QStringList();
    m_bus->send(signal);
}

}  // namespace tolvane
