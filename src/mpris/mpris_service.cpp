#include "mpris/mpris_service.h"

#include "mpris/mpris_adaptors.h"
#include "mpris/mpris_bus_object.h"
#include "player/player.h"
#include "device/position_text.h"
#include "player/volume.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QUrl>

#include <tuple>

namespace tolvane {

namespace {

constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

}  // namespace

MprisService::MprisService(Player& player, MprisWiring wiring, QObject* parent)
    : QObject(parent)
    , m_player(player)
    , m_wiring(std::move(wiring))
{
    auto* root = new MprisRootAdaptor(*this, &m_object);
    auto* controls = new MprisPlayerAdaptor(*this, &m_object);
    m_busObject = new MprisBusObject(
        {root, controls},
        [controls](const QString& interface, const QString& property, const QVariant& value) {
            return interface == QLatin1String(kPlayerInterface) ? controls->refusal(property, value) : QString();
        },
        this);
    // The bus object serves no signals of its own: Seeked goes out from here.
    connect(controls, &MprisPlayerAdaptor::Seeked, this, [this](qlonglong position) {
        if (!m_bus)
            return;
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kObjectPath), QLatin1String(kPlayerInterface),
                                                         QStringLiteral("Seeked"));
        signal << position;
        m_bus->send(signal);
    });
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
    if (!connection.registerVirtualObject(QLatin1String(kObjectPath), m_busObject)) {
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
    m_lastStatus = status();
    remember(m_announced);
    return true;
}

void MprisService::run(std::function<void(Player&)> call)
{
    if (m_wiring.deliver)
        m_wiring.deliver([this, call = std::move(call)] { call(m_player); });
}

void MprisService::openDevice(const std::string& device, DeferredAnswer answer)
{
    if (!m_wiring.deliver || !m_wiring.openDevice) {
        answer.refuse(QStringLiteral("this player cannot open another drive"));
        return;
    }
    m_wiring.deliver([this, device, answer = std::move(answer)]() mutable {
        const std::string why = m_wiring.openDevice(device);
        if (why.empty())
            answer.accept();
        else
            answer.refuse(QString::fromStdString(why));
    });
}

DeferredAnswer MprisService::deferAnswer()
{
    return m_busObject->deferAnswer();
}

QString MprisService::trackId(int n)
{
    // Paths under /org/mpris are reserved to the interface itself.
    return QStringLiteral("/io/github/tolvane/Tolvane/track/%1").arg(n);
}

MprisService::Status MprisService::status() const
{
    const DeviceStatus& dev = m_player.device();
    if (!dev.mediaPresent)
        return Status::Stopped;
    if (!dev.mode)
        return m_lastStatus;  // a mode the refresh could not read: as before
    switch (*dev.mode) {
    case DriveMode::Playing:
        return Status::Playing;
    case DriveMode::Paused:
        return Status::Paused;
    case DriveMode::Stopped:
        return m_player.state().parkedAtStart || m_player.endingWithoutRepeat() ? Status::Stopped : Status::Paused;
    case DriveMode::Open:
    case DriveMode::NotReady:
        return Status::Stopped;
    case DriveMode::Seeking:
        break;
    }
    return m_lastStatus;  // seeking: as before
}

QString MprisService::statusText(Status status)
{
    switch (status) {
    case Status::Playing: return QStringLiteral("Playing");
    case Status::Paused: return QStringLiteral("Paused");
    case Status::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

QString MprisService::playbackStatus() const
{
    return statusText(status());
}

bool MprisService::sameSource(const CurrentTrack& track, const DiscTitles& titles) const
{
    const MetadataSource& was = m_metadataSource;
    return track.number == was.number && track.lengthMs == was.lengthMs && track.title == was.title
           && track.performer == was.performer && track.discTitle == was.discTitle
           && track.discPerformer == was.discPerformer && titles == was.titles;
}

const QVariantMap& MprisService::currentMetadata() const
{
    const CurrentTrack& track = m_player.currentTrack();
    const DiscTitles& titles = m_player.discTitles();
    if (m_metadataBuilt > 0 && sameSource(track, titles))
        return m_metadata;
    m_metadataSource = {track.number,    track.lengthMs,      track.title, track.performer,
                        track.discTitle, track.discPerformer, titles};
    m_metadata = makeMetadata();
    ++m_metadataBuilt;
    return m_metadata;
}

QVariantMap MprisService::metadata() const
{
    return currentMetadata();
}

QVariantMap MprisService::makeMetadata() const
{
    const CurrentTrack track = m_player.titledTrack();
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
    // Applets show the title: a disc without titles names the track as the
    // menu does.
    text("xesam:title", track.title.empty() ? "Pista " + std::to_string(track.number) : track.title, false);
    text("xesam:artist", track.performer, true);
    text("xesam:album", track.discTitle, false);
    text("xesam:albumArtist", track.discPerformer, true);
    if (!track.coverPath.empty())
        map.insert(QStringLiteral("mpris:artUrl"),
                   QUrl::fromLocalFile(QString::fromStdString(track.coverPath)).toString(QUrl::FullyEncoded));
    return map;
}

QString MprisService::loopStatus() const
{
    return m_player.state().repeat ? QStringLiteral("Playlist") : QStringLiteral("None");
}

bool MprisService::canSeek() const
{
    return controls().canSeek;
}

MprisControls MprisService::controls() const
{
    // The play button plays and pauses; the scrub pair seeks, and a seek
    // needs a track to land in. What the user can do, not what a passing
    // seek greys: a control that came and went around each command would
    // make the desktop refuse a second one.
    const Face& face = m_player.face();
    const bool play = face[El::Play].usable;
    return {.canPlay = play,
            .canPause = play,
            .canGoNext = face[El::Next].usable,
            .canGoPrevious = face[El::Previous].usable,
            .canSeek = face[El::Rewind].usable && m_player.currentTrack().number > 0};
}

double MprisService::volume() const
{
    return m_wiring.volume ? m_wiring.volume->level() : 1.0;
}

void MprisService::setVolume(double level)
{
    if (!m_wiring.volume || !m_wiring.deliver)
        return;
    m_wiring.deliver([volume = m_wiring.volume, level] { volume->setLevel(level); });
}

qlonglong MprisService::position()
{
    // While a call is under way the device is not asked: the place the last
    // refresh read serves.
    if (m_wiring.callUnderWay && m_wiring.callUnderWay())
        return msIntoTrack(m_player.device().position).value_or(0) * 1000;
    const std::optional<TrackTime> at = m_player.whereInTrack();
    return at ? at->ms * 1000 : 0;
}

void MprisService::remember(Announced& told) const
{
    told.status = m_lastStatus;
    told.metadata = currentMetadata();  // shared, not copied
    told.metadataBuilt = m_metadataBuilt;
    told.repeat = m_player.state().repeat;
    told.volume = volume();
    told.controls = controls();
}

void MprisService::announceChanges()
{
    // Compared as plain values first: a second that changed nothing makes
    // no text and no map.
    const Announced was = m_announced;
    m_lastStatus = status();
    remember(m_announced);
    const Announced& is = m_announced;
    const bool metadataChanged = is.metadataBuilt != was.metadataBuilt && is.metadata != was.metadata;
    if (is.status == was.status && !metadataChanged && is.repeat == was.repeat && is.volume == was.volume
        && is.controls == was.controls)
        return;
    QVariantMap changed;
    if (is.status != was.status)
        changed.insert(QStringLiteral("PlaybackStatus"), statusText(is.status));
    if (metadataChanged)
        changed.insert(QStringLiteral("Metadata"), is.metadata);
    if (is.repeat != was.repeat)
        changed.insert(QStringLiteral("LoopStatus"), loopStatus());
    if (is.volume != was.volume)
        changed.insert(QStringLiteral("Volume"), is.volume);
    for (const auto& [name, before, after] :
         {std::tuple{"CanPlay", was.controls.canPlay, is.controls.canPlay},
          std::tuple{"CanPause", was.controls.canPause, is.controls.canPause},
          std::tuple{"CanGoNext", was.controls.canGoNext, is.controls.canGoNext},
          std::tuple{"CanGoPrevious", was.controls.canGoPrevious, is.controls.canGoPrevious},
          std::tuple{"CanSeek", was.controls.canSeek, is.controls.canSeek}})
        if (before != after)
            changed.insert(QLatin1String(name), after);
    if (!m_bus)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QLatin1String(kPlayerInterface) << changed << QStringList();
    m_bus->send(signal);
}

}  // namespace tolvane
