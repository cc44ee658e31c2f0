// The player on the session bus as an MPRIS 2 player, driven from a second
// connection the way desktop media controls do. The test process runs inside
// a private bus (dbus-run-session); the player runs on the simulated drive.

#include "mpris/mpris_service.h"
#include "device/position_text.h"
#include "player/call_queue.h"
#include "player/volume.h"
#include "player_fixture.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace tolvane::test {

namespace {

const QString kService = QString::fromLatin1(MprisService::kServiceName);
const QString kPath = QString::fromLatin1(MprisService::kObjectPath);
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Tracks start at 2000, 247333 and 427333 ms.
const std::string kDisc = "sim:245333,180000,201000";

// What a connection hears of the player's signals.
class SignalLog : public QObject {
    Q_OBJECT
public:
    std::vector<QVariantMap> changes;  // PropertiesChanged, the changed properties
    std::vector<qlonglong> seeks;      // Seeked

signals:
    void heard();

public slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        EXPECT_EQ(interface, kPlayer);
        changes.push_back(changed);
        emit heard();
    }
    void seeked(qlonglong position)
    {
        seeks.push_back(position);
        emit heard();
    }
};

// A player with its bus object, and a second connection as the desktop. The
// window's way into the player is stood in for: a call waits while
// `callUnderWay` is set, and every call is followed by the announcement the
// window's signal triggers.
struct BusRig {
    explicit BusRig(const std::string& disc = kDisc)
        : rig(disc)
        , volume(rig.prefs, gain)
        , queue(*this)
        , service(rig.player, {.calls = &queue,
                               .raise = [this] { ++raised; },
                               .volume = &volume,
                               .openDevice = [this](const std::string& device) {
                                   opened.push_back(device);
                                   return openRefusal;
                               }})
        , desktop(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop")))
    {
    }
    ~BusRig()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    }

    void start()
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run inside dbus-run-session";
        rig.start();
        rig.player.refresh();
        rig.take();
        QString why;
        ASSERT_TRUE(service.publish(QDBusConnection::sessionBus(), why)) << why.toStdString();
        ASSERT_TRUE(desktop.connect(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("PropertiesChanged"), &log,
                                    SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        ASSERT_TRUE(desktop.connect(kService, kPath, kPlayer, QStringLiteral("Seeked"), &log, SLOT(seeked(qlonglong))));
    }

    void deliver(std::function<void()> call)
    {
        if (callUnderWay) {
            waiting.push_back(std::move(call));
            return;
        }
        call();
        service.announceChanges();
    }
    void endCallUnderWay()
    {
        callUnderWay = false;
        for (; !waiting.empty(); waiting.pop_front())
            deliver(waiting.front());
    }
    // A tick of the status refresh, as the window delivers it.
    void tick() { deliver([this] { rig.player.refresh(); }); }

    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
        message.setArguments(arguments);
        // The player answers from this thread's event loop, which must run
        // while the desktop waits.
        const QDBusMessage reply = desktop.call(message, QDBus::BlockWithGui, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method.toStdString() << ": " << reply.errorMessage().toStdString();
        return reply;
    }
    QDBusMessage control(const QString& method, const QVariantList& arguments = {})
    {
        return call(kPlayer, method, arguments);
    }
    QVariant property(const QString& name, const QString& interface = kPlayer)
    {
        const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {interface, name});
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    void setProperty(const QString& name, const QVariant& value)
    {
        call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
             {kPlayer, name, QVariant::fromValue(QDBusVariant(value))});
    }
    QVariantMap metadata() { return qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata")).value<QDBusArgument>()); }

    // The next PropertiesChanged the desktop hears.
    QVariantMap nextChange()
    {
        QSignalSpy spy(&log, &SignalLog::heard);
        while (log.changes.size() <= heardChanges) {
            if (!spy.wait(5000)) {
                ADD_FAILURE() << "no PropertiesChanged";
                return {};
            }
        }
        return log.changes[heardChanges++];
    }

    // The window's call queue, stood in for by deliver() and callUnderWay.
    struct StandInQueue final : CallQueue {
        explicit StandInQueue(BusRig& rig) : bus(rig) {}
        void deliverWhenIdle(std::function<void()> call) override { bus.deliver(std::move(call)); }
        bool callUnderWay() const override { return bus.callUnderWay; }
        BusRig& bus;
    };

    PlayerRig rig;
    Gain gain;
    Volume volume;
    StandInQueue queue;
    MprisService service;
    QDBusConnection desktop;
    SignalLog log;
    std::size_t heardChanges = 0;
    bool callUnderWay = false;
    std::deque<std::function<void()>> waiting;
    int raised = 0;
    std::vector<std::string> opened;  // devices OpenUri asked for
    std::string openRefusal;          // why the next opens fail; empty: they open
};

QVariantMap metadataIn(const QVariantMap& change)
{
    return qdbus_cast<QVariantMap>(change.value(QStringLiteral("Metadata")).value<QDBusArgument>());
}

void giveTitles(PlayerRig& rig)
{
    rig.dev.sim->setDiscText("Disco", "Banda");
    rig.dev.sim->insertDisc({{.lengthMs = 245333, .audio = true, .title = "Uno", .performer = "Ana"},
                             {.lengthMs = 180000, .audio = true, .title = "Dos", .performer = "Beto"},
                             {.lengthMs = 201000, .audio = true, .title = "", .performer = ""}});
}

}  // namespace

TEST(Mpris, TakesTheNameAndDescribesItself)
{
    BusRig bus;
    bus.start();
    EXPECT_TRUE(bus.desktop.interface()->isServiceRegistered(kService).value());

    const struct {
        const char* interface;
        const char* name;
        QVariant value;
    } cases[] = {
        {"org.mpris.MediaPlayer2", "Identity", QStringLiteral("Tolvane")},
        {"org.mpris.MediaPlayer2", "DesktopEntry", QStringLiteral("tolvane")},
        {"org.mpris.MediaPlayer2", "CanQuit", true},
        {"org.mpris.MediaPlayer2", "CanRaise", true},
        {"org.mpris.MediaPlayer2", "HasTrackList", false},
        {"org.mpris.MediaPlayer2", "SupportedUriSchemes", QStringList{QStringLiteral("cdda")}},
        {"org.mpris.MediaPlayer2", "SupportedMimeTypes", QStringList()},
        {"org.mpris.MediaPlayer2.Player", "PlaybackStatus", QStringLiteral("Stopped")},
        {"org.mpris.MediaPlayer2.Player", "LoopStatus", QStringLiteral("Playlist")},  // repeat is on by default
        {"org.mpris.MediaPlayer2.Player", "Shuffle", false},
        {"org.mpris.MediaPlayer2.Player", "Rate", 1.0},
        {"org.mpris.MediaPlayer2.Player", "MinimumRate", 1.0},
        {"org.mpris.MediaPlayer2.Player", "MaximumRate", 1.0},
        {"org.mpris.MediaPlayer2.Player", "Volume", 1.0},
        {"org.mpris.MediaPlayer2.Player", "Position", qlonglong(0)},
        {"org.mpris.MediaPlayer2.Player", "CanGoNext", true},
        {"org.mpris.MediaPlayer2.Player", "CanGoPrevious", true},
        {"org.mpris.MediaPlayer2.Player", "CanPlay", true},
        {"org.mpris.MediaPlayer2.Player", "CanPause", true},
        {"org.mpris.MediaPlayer2.Player", "CanSeek", true},
        {"org.mpris.MediaPlayer2.Player", "CanControl", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant got = bus.property(QLatin1String(c.name), QLatin1String(c.interface));
        EXPECT_EQ(got.metaType(), c.value.metaType()) << got.typeName();
        EXPECT_EQ(got, c.value);
    }

    // A second player cannot take the name, and says so.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
    PlayerRig second(kDisc);
    MprisService rival(second.player, {});
    QString why;
    EXPECT_FALSE(rival.publish(other, why));
    EXPECT_TRUE(why.contains(kService)) << why.toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));

    // Without a bus it says why too.
    const QDBusConnection none(QStringLiteral("no such connection"));
    why.clear();
    EXPECT_FALSE(rival.publish(none, why));
    EXPECT_TRUE(why.startsWith("no session bus")) << why.toStdString();
}

TEST(Mpris, MetadataFromTheCurrentTrackAndItsCdText)
{
    BusRig bus;
    giveTitles(bus.rig);
    bus.start();
    bus.control(QStringLiteral("PlayPause"));
    const QVariantMap change = bus.nextChange();
    EXPECT_EQ(change.value(QStringLiteral("PlaybackStatus")), QStringLiteral("Playing"));

    const QVariantMap m = bus.metadata();
    EXPECT_EQ(m.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
              QStringLiteral("/io/github/tolvane/Tolvane/track/1"));
    EXPECT_EQ(m.value(QStringLiteral("xesam:trackNumber")), 1);
    EXPECT_EQ(m.value(QStringLiteral("mpris:length")).metaType(), QMetaType::fromType<qlonglong>());
    EXPECT_EQ(m.value(QStringLiteral("mpris:length")), qlonglong(245333000));
    EXPECT_EQ(m.value(QStringLiteral("xesam:title")), QStringLiteral("Uno"));
    EXPECT_EQ(m.value(QStringLiteral("xesam:artist")), QStringList{QStringLiteral("Ana")});
    EXPECT_EQ(m.value(QStringLiteral("xesam:album")), QStringLiteral("Disco"));
    EXPECT_EQ(m.value(QStringLiteral("xesam:albumArtist")), QStringList{QStringLiteral("Banda")});

    // Track 3 has no text of its own: named as the menu names it, with the album.
    bus.control(QStringLiteral("Next"));
    bus.control(QStringLiteral("Next"));
    const QVariantMap third = bus.metadata();
    EXPECT_EQ(third.value(QStringLiteral("xesam:trackNumber")), 3);
    EXPECT_EQ(third.value(QStringLiteral("xesam:title")), QStringLiteral("Pista 3"));
    EXPECT_FALSE(third.contains(QStringLiteral("xesam:artist")));
    EXPECT_EQ(third.value(QStringLiteral("xesam:album")), QStringLiteral("Disco"));
}

TEST(Mpris, PlaybackStatusFollowsTheDeviceAndIsSignalledOnlyOnAChange)
{
    BusRig bus;
    bus.start();
    const struct {
        const char* what;
        std::function<void(BusRig&)> act;
        const char* status;
    } steps[] = {
        {"play", [](BusRig& b) { b.control(QStringLiteral("Play")); }, "Playing"},
        {"pause", [](BusRig& b) { b.control(QStringLiteral("Pause")); }, "Paused"},
        {"play again", [](BusRig& b) { b.control(QStringLiteral("PlayPause")); }, "Playing"},
        {"stop", [](BusRig& b) { b.control(QStringLiteral("Stop")); }, "Stopped"},
        {"the device pauses", [](BusRig& b) {
             b.rig.dev.sim->holdMode(DriveMode::Paused);
             stateOf(b.rig.player).parkedAtStart = false;
             b.tick();
         }, "Paused"},
        {"the disc goes", [](BusRig& b) {
             b.rig.dev.sim->holdMode(std::nullopt);
             b.rig.dev.sim->removeDisc();
             b.tick();
         }, "Stopped"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.act(bus);
        const QVariantMap change = bus.nextChange();
        EXPECT_EQ(change.value(QStringLiteral("PlaybackStatus")), QLatin1String(s.status));
        EXPECT_EQ(bus.property(QStringLiteral("PlaybackStatus")), QLatin1String(s.status));
    }
    // The last change also took the track and the seeking away.
    const QVariantMap noDisc = bus.log.changes.back();
    EXPECT_TRUE(metadataIn(noDisc).isEmpty());
    EXPECT_EQ(noDisc.value(QStringLiteral("CanSeek")), false);

    // Ticks that change nothing say nothing: the next signal heard is the
    // one for the loop status alone.
    bus.tick();
    bus.tick();
    bus.control(QStringLiteral("Play"));  // no disc: nothing to play
    bus.setProperty(QStringLiteral("LoopStatus"), QStringLiteral("None"));
    EXPECT_EQ(bus.nextChange(), (QVariantMap{{QStringLiteral("LoopStatus"), QStringLiteral("None")}}));
}

TEST(Mpris, TheCanPropertiesFollowTheButtons)
{
    BusRig bus;
    bus.start();
    const QStringList names{QStringLiteral("CanPlay"), QStringLiteral("CanPause"), QStringLiteral("CanGoNext"),
                            QStringLiteral("CanGoPrevious"), QStringLiteral("CanSeek")};
    auto offered = [&bus, &names] {
        std::vector<bool> values;
        for (const QString& name : names)
            values.push_back(bus.property(name).toBool());
        return values;
    };
    auto announced = [&names](const QVariantMap& change, bool value) {
        for (const QString& name : names)
            EXPECT_EQ(change.value(name), value) << name.toStdString();
    };
    const std::vector<bool> all(names.size(), true), none(names.size(), false);
    EXPECT_EQ(offered(), all) << "parked with a disc";

    bus.rig.dev.sim->removeDisc();
    bus.tick();
    EXPECT_FALSE(bus.rig.el(El::Play).enabled);
    announced(bus.nextChange(), false);
    EXPECT_EQ(offered(), none) << "no disc: only eject is enabled";

    bus.rig.dev.sim->insertDisc();
    bus.tick();
    announced(bus.nextChange(), true);
    EXPECT_EQ(offered(), all);

    // A seek greys the face's buttons for a moment; the desktop is told
    // nothing of it, and the track stays.
    bus.rig.dev.sim->holdMode(DriveMode::Seeking);
    stateOf(bus.rig.player).parkedAtStart = false;
    bus.tick();
    EXPECT_FALSE(bus.rig.el(El::Next).enabled);
    EXPECT_EQ(offered(), all) << "seeking";
    EXPECT_EQ(bus.metadata().value(QStringLiteral("xesam:trackNumber")), 1);
    bus.setProperty(QStringLiteral("LoopStatus"), QStringLiteral("None"));
    EXPECT_EQ(bus.nextChange(), (QVariantMap{{QStringLiteral("LoopStatus"), QStringLiteral("None")}}))
        << "nothing went out for the seek";
    bus.rig.dev.sim->holdMode(std::nullopt);
}

// A drive that seeks after every play: each Next is taken at once, also the
// one that comes while the last one's seek is under way.
TEST(Mpris, ANextDuringASeekIsTakenAndNothingFlips)
{
    BusRig bus("sim:245333,180000,201000;seek=600");
    bus.start();
    bus.control(QStringLiteral("Play"));
    bus.rig.dev.clock.advance(1000);
    bus.tick();
    ASSERT_EQ(bus.rig.dev.reply("status cdaudio mode"), "playing");
    const QStringList names{QStringLiteral("CanPlay"), QStringLiteral("CanPause"), QStringLiteral("CanGoNext"),
                            QStringLiteral("CanGoPrevious"), QStringLiteral("CanSeek")};
    for (int track : {2, 3}) {
        SCOPED_TRACE(track);
        bus.rig.take();
        bus.control(QStringLiteral("Next"));
        EXPECT_EQ(bus.rig.player.device().mode, DriveMode::Seeking);
        const auto sent = bus.rig.take();
        EXPECT_NE(std::find(sent.begin(), sent.end(), "status cdaudio position track " + std::to_string(track)),
                  sent.end());
        for (const QString& name : names)
            EXPECT_TRUE(bus.property(name).toBool()) << name.toStdString();
        EXPECT_EQ(bus.metadata().value(QStringLiteral("xesam:trackNumber")), track);
        EXPECT_EQ(bus.property(QStringLiteral("PlaybackStatus")), QStringLiteral("Playing"));
        bus.rig.dev.clock.advance(300);  // the next one comes within the seek
    }
    bus.rig.dev.clock.advance(1000);
    bus.tick();
    EXPECT_EQ(bus.rig.dev.reply("status cdaudio position"), "03:00:00:00");
    for (const QVariantMap& change : bus.log.changes)
        for (const QString& name : names)
            EXPECT_FALSE(change.contains(name)) << name.toStdString();
}

TEST(Mpris, TheEndOfTheDiscWithRepeatOffIsStoppedAtOnce)
{
    BusRig bus;
    bus.start();
    bus.setProperty(QStringLiteral("LoopStatus"), QStringLiteral("None"));
    bus.nextChange();
    // Two seconds before the end of the last track: the refresh arms the end-of-disc watch.
    bus.rig.dev.ok("play cdaudio from 03:03:19:00");
    stateOf(bus.rig.player).parkedAtStart = false;
    bus.tick();
    ASSERT_TRUE(bus.rig.player.face().timer(TimerId::EndOfDisc).running);
    EXPECT_EQ(bus.nextChange().value(QStringLiteral("PlaybackStatus")), QStringLiteral("Playing"));
    EXPECT_EQ(bus.metadata().value(QStringLiteral("xesam:trackNumber")), 3);

    bus.rig.dev.clock.advance(3000);
    bus.tick();
    EXPECT_EQ(bus.rig.el(El::Indicator).picture, Pic::IndPause) << "the window keeps its pause look until the watch parks";
    const QVariantMap ended = bus.nextChange();
    EXPECT_EQ(ended.value(QStringLiteral("PlaybackStatus")), QStringLiteral("Stopped"));
    const QVariantMap next = metadataIn(ended);
    EXPECT_EQ(next.value(QStringLiteral("xesam:trackNumber")), 1) << "the track Play starts";
    EXPECT_EQ(next.value(QStringLiteral("mpris:length")), qlonglong(245333000));
    EXPECT_EQ(bus.property(QStringLiteral("PlaybackStatus")), QStringLiteral("Stopped"));

    // Play does what it says: the disc from its start.
    bus.rig.take();
    bus.control(QStringLiteral("Play"));
    const auto sent = bus.rig.take();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 4),
              (std::vector<std::string>{"status cdaudio mode", "status cdaudio mode", "seek cdaudio to start", "play cdaudio"}));
    EXPECT_FALSE(bus.rig.player.face().timer(TimerId::EndOfDisc).running);
    EXPECT_EQ(bus.nextChange().value(QStringLiteral("PlaybackStatus")), QStringLiteral("Playing"));
    EXPECT_EQ(bus.rig.dev.reply("status cdaudio mode"), "playing");
    EXPECT_EQ(parseTmsf(bus.rig.dev.reply("status cdaudio position")).value_or(Tmsf{}).track, 1);

    // The same with PlayPause, and the watch left to park when nothing is asked.
    for (const char* method : {"PlayPause", ""}) {
        SCOPED_TRACE(method);
        bus.rig.dev.ok("play cdaudio from 03:03:19:00");
        bus.tick();
        bus.rig.dev.clock.advance(3000);
        bus.tick();
        EXPECT_EQ(bus.property(QStringLiteral("PlaybackStatus")), QStringLiteral("Stopped"));
        if (*method) {
            bus.control(QLatin1String(method));
            EXPECT_EQ(bus.property(QStringLiteral("PlaybackStatus")), QStringLiteral("Playing"));
        } else {
            for (int i = 0; i < 5; ++i)
                bus.deliver([&bus] { bus.rig.player.endOfDiscTick(); });
            EXPECT_TRUE(bus.rig.state().parkedAtStart);
            EXPECT_EQ(bus.property(QStringLiteral("PlaybackStatus")), QStringLiteral("Stopped"));
            EXPECT_EQ(bus.metadata().value(QStringLiteral("xesam:trackNumber")), 1);
        }
    }
}

TEST(Mpris, RepeatTurnedAtTheEndOfTheDiscNamesTheTrackItsStatusMeans)
{
    // Ended with repeat off, the player is stopped on track 1, which Play
    // starts; repeat turned on there makes it paused where the disc stands,
    // until the end-of-disc watch starts the disc again. The track named
    // follows at once, by the repeat button and by the desktop alike.
    const struct {
        const char* by;
        std::function<void(BusRig&, bool on)> turn;
    } ways[] = {
        {"LoopStatus", [](BusRig& bus, bool on) {
             bus.setProperty(QStringLiteral("LoopStatus"), on ? QStringLiteral("Playlist") : QStringLiteral("None"));
         }},
        {"the repeat button", [](BusRig& bus, bool) {
             bus.deliver([&bus] {
                 stateOf(bus.rig.player).lastButton = MouseButton::Left;
                 bus.rig.player.pointerClick(El::Repeat);
             });
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.by);
        BusRig bus;
        bus.start();
        bus.setProperty(QStringLiteral("LoopStatus"), QStringLiteral("None"));
        bus.rig.dev.ok("play cdaudio from 03:03:19:00");
        stateOf(bus.rig.player).parkedAtStart = false;
        bus.tick();
        bus.rig.dev.clock.advance(3000);
        bus.tick();
        ASSERT_EQ(bus.property(QStringLiteral("PlaybackStatus")), QStringLiteral("Stopped"));
        ASSERT_EQ(bus.metadata().value(QStringLiteral("xesam:trackNumber")), 1);

        way.turn(bus, true);
        EXPECT_EQ(bus.property(QStringLiteral("PlaybackStatus")), QStringLiteral("Paused"));
        EXPECT_EQ(bus.metadata().value(QStringLiteral("xesam:trackNumber")), 3) << "where the disc stands";
        way.turn(bus, false);
        EXPECT_EQ(bus.property(QStringLiteral("PlaybackStatus")), QStringLiteral("Stopped"));
        EXPECT_EQ(bus.metadata().value(QStringLiteral("xesam:trackNumber")), 1) << "the track Play starts";
    }
}

TEST(Mpris, ControlsRunWhatTheButtonsRun)
{
    BusRig bus;
    bus.start();
    const struct {
        const char* method;
        std::vector<std::string> first;  // the first commands it sends
    } cases[] = {
        {"Play", {"status cdaudio mode", "status cdaudio mode", "seek cdaudio to start", "play cdaudio"}},
        {"Play", {"status cdaudio mode"}},  // already playing: nothing more
        {"Next", {"status cdaudio number of tracks", "status cdaudio position", "status cdaudio type track 2",
                  "status cdaudio position track 2", "play cdaudio from 02:00:00:00"}},
        {"Previous", {"status cdaudio position", "status cdaudio type track 1", "status cdaudio position track 1",
                      "play cdaudio from 01:00:00:00"}},
        {"Pause", {"status cdaudio mode", "status cdaudio mode", "pause cdaudio"}},
        {"Pause", {"status cdaudio mode"}},  // not playing: nothing more
        {"PlayPause", {"status cdaudio mode", "play cdaudio"}},
        {"Stop", {"stop cdaudio", "seek cdaudio to start"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        bus.control(QLatin1String(c.method));
        const auto sent = bus.rig.take();
        ASSERT_GE(sent.size(), c.first.size());
        EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + static_cast<long>(c.first.size())), c.first);
        if (c.first.size() == 1) {
            EXPECT_EQ(sent.size(), 1u);
        }
    }
    EXPECT_TRUE(bus.rig.state().parkedAtStart);
    EXPECT_EQ(bus.metadata().value(QStringLiteral("xesam:trackNumber")), 1);

    bus.control(QStringLiteral("Next"));
    EXPECT_EQ(bus.metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
              MprisService::trackId(2));
    EXPECT_EQ(bus.rig.dev.reply("status cdaudio position"), "02:00:00:00");
}

TEST(Mpris, SeekAndSetPositionLandAsTheScrubReleaseDoes)
{
    BusRig bus;
    bus.start();
    bus.rig.dev.ok("play cdaudio from 02:01:00:00");
    stateOf(bus.rig.player).parkedAtStart = false;
    bus.tick();
    bus.rig.take();
    EXPECT_EQ(bus.property(QStringLiteral("Position")), qlonglong(60'000'000));
    EXPECT_EQ(bus.rig.take(), (std::vector<std::string>{"set cdaudio time format tmsf", "status cdaudio position"}));

    bus.control(QStringLiteral("Seek"), {qlonglong(10'000'000)});
    EXPECT_EQ(bus.rig.take(), concat({"set cdaudio time format tmsf", "status cdaudio position",
                                      "status cdaudio length track 2", "set cdaudio time format milliseconds",
                                      "status cdaudio position track 2", "play cdaudio from 317333"},
                                     playingRefreshCommands()));
    EXPECT_EQ(bus.property(QStringLiteral("Position")), qlonglong(70'000'000));
    bus.rig.take();

    const QString track2 = MprisService::trackId(2);
    bus.control(QStringLiteral("SetPosition"), {QVariant::fromValue(QDBusObjectPath(track2)), qlonglong(30'000'000)});
    EXPECT_EQ(bus.rig.take(), concat({"set cdaudio time format milliseconds", "status cdaudio position track 2",
                                      "play cdaudio from 277333"},
                                     playingRefreshCommands()));
    EXPECT_EQ(bus.rig.dev.reply("status cdaudio position"), "02:00:30:00");

    // Stale or outside the track: ignored.
    for (const auto& [id, at] : std::vector<std::pair<QString, qlonglong>>{
             {MprisService::trackId(1), 1'000'000}, {track2, -1}, {track2, 180'000'001}}) {
        bus.control(QStringLiteral("SetPosition"), {QVariant::fromValue(QDBusObjectPath(id)), at});
        EXPECT_TRUE(bus.rig.take().empty()) << id.toStdString() << " " << at;
    }

    // Back before the start: the start; past the end: the next track.
    bus.control(QStringLiteral("Seek"), {qlonglong(-60'000'000)});
    EXPECT_EQ(bus.rig.dev.reply("status cdaudio position"), "02:00:00:00");
    bus.control(QStringLiteral("Seek"), {qlonglong(200'000'000)});
    EXPECT_EQ(bus.rig.dev.reply("status cdaudio position"), "03:00:00:00");

    // Seeked told each landing within a track.
    QSignalSpy spy(&bus.log, &SignalLog::heard);
    while (bus.log.seeks.size() < 3 && spy.wait(5000)) {
    }
    EXPECT_EQ(bus.log.seeks, (std::vector<qlonglong>{70'000'000, 30'000'000, 0}));
}

TEST(Mpris, QuitClosesLikeTheMenuAndRaiseShowsTheWindow)
{
    BusRig bus;
    bus.start();
    bus.rig.host.calls.clear();
    bus.call(kRoot, QStringLiteral("Quit"));
    EXPECT_EQ(bus.rig.host.calls, std::vector<std::string>{"close"});
    bus.call(kRoot, QStringLiteral("Raise"));
    EXPECT_EQ(bus.raised, 1);
}

// The desktop names an inserted disc by its drive's cdda:// URI; the player
// opens that drive. Any other URI is an error to the caller, and opens nothing.
TEST(Mpris, OpenUriOpensTheDriveACddaUriNames)
{
    BusRig bus;
    bus.start();
    bus.control(QStringLiteral("OpenUri"), {QStringLiteral("cdda://sr1/")});
    bus.control(QStringLiteral("OpenUri"), {QStringLiteral("cdda:///dev/sr0")});
    bus.control(QStringLiteral("OpenUri"), {QStringLiteral("cdda://")});
    EXPECT_EQ(bus.opened, (std::vector<std::string>{"/dev/sr1", "/dev/sr0", ""}));

    for (const char* uri : {"file:///home/me/demo.cue", "/dev/sr0", "cdda://../etc/passwd", "http://example.org/"}) {
        SCOPED_TRACE(uri);
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kPlayer, QStringLiteral("OpenUri"));
        message.setArguments({QString::fromLatin1(uri)});
        const QDBusMessage reply = bus.desktop.call(message, QDBus::BlockWithGui, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
    }
    EXPECT_EQ(bus.opened.size(), 3u);
}

// OpenUri answers once the player knows whether the drive opened: a call
// that waits behind another is answered only when it ran, and a drive that
// did not open is an error to the caller with the player's reason.
TEST(Mpris, OpenUriAnswersWhenTheDriveOpenedOrWhyItDidNot)
{
    BusRig bus;
    bus.start();
    bus.callUnderWay = true;
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kPlayer, QStringLiteral("OpenUri"));
    message.setArguments({QStringLiteral("cdda://sr1/")});
    QDBusPendingCallWatcher pending(bus.desktop.asyncCall(message, 5000));
    QSignalSpy answered(&pending, &QDBusPendingCallWatcher::finished);
    EXPECT_FALSE(answered.wait(300)) << "answered before the drive was opened";
    EXPECT_TRUE(bus.opened.empty());
    bus.openRefusal = "no disc in it";
    bus.endCallUnderWay();
    ASSERT_TRUE(answered.count() > 0 || answered.wait(5000));
    EXPECT_EQ(bus.opened, std::vector<std::string>{"/dev/sr1"});
    ASSERT_TRUE(pending.isError());
    EXPECT_EQ(pending.error().type(), QDBusError::Failed);
    EXPECT_EQ(pending.error().message(), QStringLiteral("no disc in it"));

    bus.openRefusal.clear();
    bus.control(QStringLiteral("OpenUri"), {QStringLiteral("cdda://sr2/")});
    EXPECT_EQ(bus.opened.back(), "/dev/sr2");
}

TEST(Mpris, LoopStatusIsTheRepeatSwitch)
{
    BusRig bus;
    bus.start();
    const struct {
        const char* set;
        bool repeat;
    } cases[] = {{"None", false}, {"None", false}, {"Playlist", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        bus.setProperty(QStringLiteral("LoopStatus"), QLatin1String(c.set));
        EXPECT_EQ(bus.rig.state().repeat, c.repeat);
        EXPECT_EQ(bus.rig.el(El::Repeat).picture, c.repeat ? Pic::reptrue : Pic::repfalse);
        EXPECT_EQ(bus.property(QStringLiteral("LoopStatus")), c.repeat ? "Playlist" : "None");
    }
}

TEST(Mpris, AWrongTypeOrAnUnknownValueIsInvalidArgs)
{
    BusRig bus;
    bus.start();
    bus.rig.take();
    auto refused = [&bus](const QString& interface, const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = bus.desktop.call(message, QDBus::BlockWithGui, 5000);
        return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName().toStdString() : "accepted";
    };
    auto set = [&refused](const char* name, const QVariant& value) {
        return refused(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                       {kPlayer, QLatin1String(name), QVariant::fromValue(QDBusVariant(value))});
    };
    const std::string invalid = "org.freedesktop.DBus.Error.InvalidArgs";
    const struct {
        const char* name;
        QVariant value;
    } cases[] = {
        {"LoopStatus", QStringLiteral("Track")},  // only the whole disc repeats
        {"LoopStatus", QStringLiteral("Bogus")},
        {"LoopStatus", 3},
        {"Volume", QStringLiteral("0.5")},
        {"Volume", 1},
        {"Volume", std::nan("")},
        {"Rate", 2.0},
        {"Rate", QStringLiteral("1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value.toString().toStdString());
        EXPECT_EQ(set(c.name, c.value), invalid);
    }
    EXPECT_EQ(bus.property(QStringLiteral("LoopStatus")), QStringLiteral("Playlist"));
    EXPECT_TRUE(bus.rig.state().repeat);
    EXPECT_EQ(bus.property(QStringLiteral("Volume")), 1.0);
    EXPECT_EQ(set("Rate", 1.0), "accepted");
    // The player never shuffles: Shuffle is false, and not offered to be set.
    for (const QVariant& shuffle : {QVariant(true), QVariant(false), QVariant(0)})
        EXPECT_EQ(set("Shuffle", shuffle), "org.freedesktop.DBus.Error.PropertyReadOnly") << shuffle.toString().toStdString();
    EXPECT_EQ(set("PlaybackStatus", QStringLiteral("Playing")), "org.freedesktop.DBus.Error.PropertyReadOnly");
    EXPECT_EQ(set("Loudness", 1.0), "org.freedesktop.DBus.Error.UnknownProperty");
    EXPECT_EQ(refused(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                      {QString(), QStringLiteral("LoopStatus"), QVariant::fromValue(QDBusVariant(QStringLiteral("Track")))}),
              invalid)
        << "with no interface named, the property's own";

    // A method's arguments in other types than its own.
    EXPECT_EQ(refused(kPlayer, QStringLiteral("Seek"), {QStringLiteral("10")}), invalid);
    EXPECT_EQ(refused(kPlayer, QStringLiteral("Seek"), {10}), invalid);
    EXPECT_EQ(refused(kPlayer, QStringLiteral("SetPosition"), {qlonglong(1), qlonglong(1)}), invalid);
    EXPECT_EQ(refused(kPlayer, QStringLiteral("Next"), {1}), invalid);
    EXPECT_EQ(refused(kPlayer, QStringLiteral("Rewind"), {}), "org.freedesktop.DBus.Error.UnknownMethod");
    EXPECT_TRUE(bus.rig.take().empty()) << "nothing refused reached the device";
    EXPECT_EQ(bus.heardChanges, 0u);
    EXPECT_TRUE(bus.log.changes.empty()) << "nothing refused was announced";

    // Described as the interfaces are.
    const QDBusMessage xml = bus.call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QString text = xml.arguments().value(0).toString();
    for (const char* part : {"<interface name=\"org.mpris.MediaPlayer2\">", "<interface name=\"org.mpris.MediaPlayer2.Player\">",
                             "<property name=\"Volume\" type=\"d\" access=\"readwrite\"/>",
                             "<property name=\"Metadata\" type=\"a{sv}\" access=\"read\"/>",
                             "<property name=\"CanPlay\" type=\"b\" access=\"read\"/>",
                             "<property name=\"Shuffle\" type=\"b\" access=\"read\"/>",
                             "<arg name=\"offset\" type=\"x\" direction=\"in\"/>",
                             "<signal name=\"Seeked\">", "<method name=\"Raise\">"})
        EXPECT_TRUE(text.contains(QLatin1String(part))) << part << "\n" << text.toStdString();
}

TEST(Mpris, VolumeIsTheSoundLevel)
{
    BusRig bus;
    bus.start();
    const struct {
        double set;
        double level;
    } cases[] = {{0.5, 0.5}, {0.333, 0.33}, {2.0, 1.0}, {-1.0, 0.0}, {0.05, 0.05}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        bus.setProperty(QStringLiteral("Volume"), c.set);
        EXPECT_EQ(bus.nextChange(), (QVariantMap{{QStringLiteral("Volume"), c.level}}));
        EXPECT_EQ(bus.property(QStringLiteral("Volume")), c.level);
        EXPECT_EQ(bus.gain.level(), std::round(c.level * Gain::kUnity) / Gain::kUnity);
    }
    EXPECT_EQ(bus.rig.prefs.values.at("Volumen"), 5);
    // The wheel's steps reach the desktop as the window's calls end.
    bus.deliver([&bus] { bus.volume.step(3); });
    EXPECT_EQ(bus.nextChange(), (QVariantMap{{QStringLiteral("Volume"), 0.2}}));
    EXPECT_TRUE(bus.rig.take().empty()) << "the device is not asked";
}

TEST(Mpris, ACallDuringAnotherWaitsForItToEnd)
{
    BusRig bus;
    bus.start();
    bus.rig.dev.ok("play cdaudio from 01:00:20:00");
    stateOf(bus.rig.player).parkedAtStart = false;
    bus.tick();
    bus.rig.take();

    bus.callUnderWay = true;  // a modal menu is open
    bus.control(QStringLiteral("Next"));
    bus.call(kRoot, QStringLiteral("Quit"));
    bus.rig.dev.clock.advance(5000);
    EXPECT_EQ(bus.property(QStringLiteral("Position")), qlonglong(20'000'000)) << "the place the refresh read";
    EXPECT_TRUE(bus.rig.take().empty()) << "nothing reached the device inside the call under way";
    EXPECT_TRUE(bus.rig.host.calls.empty() || bus.rig.host.calls.back() != "close");

    bus.endCallUnderWay();
    EXPECT_EQ(bus.rig.dev.reply("status cdaudio position"), "02:00:00:00");
    EXPECT_EQ(bus.rig.host.calls.back(), "close");
}

TEST(Mpris, PlayerctlSeesAndDrivesThePlayer)
{
    const QString playerctl = QStandardPaths::findExecutable(QStringLiteral("playerctl"));
    if (playerctl.isEmpty())
        GTEST_SKIP() << "playerctl is not installed";
    BusRig bus;
    giveTitles(bus.rig);
    bus.start();
    // playerctl is another process: the player answers it from the event
    // loop, which runs while the test waits.
    auto run = [&playerctl](const QStringList& arguments) {
        QProcess process;
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(playerctl, QStringList{QStringLiteral("-p"), QStringLiteral("tolvane")} + arguments);
        EXPECT_TRUE(finished.wait(10000)) << arguments.join(' ').toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed().toStdString();
    };
    EXPECT_EQ(run({QStringLiteral("status")}), "Stopped");
    run({QStringLiteral("play-pause")});
    EXPECT_EQ(run({QStringLiteral("status")}), "Playing");
    EXPECT_EQ(run({QStringLiteral("metadata"), QStringLiteral("--format"),
                   QStringLiteral("{{xesam:trackNumber}} {{title}} {{artist}} {{album}} {{mpris:length}}")}),
              "1 Uno Ana Disco 245333000");
    run({QStringLiteral("next")});
    EXPECT_EQ(run({QStringLiteral("metadata"), QStringLiteral("title")}), "Dos");
    run({QStringLiteral("position"), QStringLiteral("12")});
    EXPECT_EQ(bus.rig.dev.reply("status cdaudio position"), "02:00:12:00");
    // playerctl moves a playing position on by the time since it read it.
    EXPECT_NEAR(std::stod(run({QStringLiteral("position")})), 12.0, 0.5);
    run({QStringLiteral("volume"), QStringLiteral("0.4")});
    EXPECT_EQ(bus.volume.percent(), 40);
    EXPECT_NEAR(std::stod(run({QStringLiteral("volume")})), 0.4, 1e-9);
}

TEST(Mpris, LookedUpTitlesAndTheCoverAreAnnouncedOnce)
{
    BusRig bus;
    bus.start();
    bus.control(QStringLiteral("PlayPause"));
    bus.nextChange();
    bus.deliver([&bus] {
        bus.rig.player.setDiscTitles({"Álbum", "Banda", {{"Primera", "Banda"}, {"Segunda", ""}}, "/tmp/cubierta 1.png"});
    });
    const QVariantMap m = metadataIn(bus.nextChange());
    EXPECT_EQ(m.value(QStringLiteral("xesam:title")), QStringLiteral("Primera"));
    EXPECT_EQ(m.value(QStringLiteral("xesam:artist")), QStringList{QStringLiteral("Banda")});
    EXPECT_EQ(m.value(QStringLiteral("xesam:album")), QStringLiteral("Álbum"));
    EXPECT_EQ(m.value(QStringLiteral("xesam:albumArtist")), QStringList{QStringLiteral("Banda")});
    EXPECT_EQ(m.value(QStringLiteral("xesam:trackNumber")), 1);
    EXPECT_EQ(m.value(QStringLiteral("mpris:artUrl")), QStringLiteral("file:///tmp/cubierta%201.png"));
    // The same titles again change nothing, and say nothing.
    bus.deliver([&bus] {
        bus.rig.player.setDiscTitles({"Álbum", "Banda", {{"Primera", "Banda"}, {"Segunda", ""}}, "/tmp/cubierta 1.png"});
    });
    bus.tick();
    QSignalSpy heard(&bus.log, &SignalLog::heard);
    EXPECT_FALSE(heard.wait(300)) << "a PropertiesChanged without a change";

    const QString playerctl = QStandardPaths::findExecutable(QStringLiteral("playerctl"));
    if (playerctl.isEmpty())
        GTEST_SKIP() << "playerctl is not installed";
    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(playerctl, {QStringLiteral("-p"), QStringLiteral("tolvane"), QStringLiteral("metadata"),
                              QStringLiteral("--format"),
                              QStringLiteral("{{title}}|{{artist}}|{{album}}|{{xesam:albumArtist}}|{{mpris:artUrl}}")});
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
              QStringLiteral("Primera|Banda|Álbum|Banda|file:///tmp/cubierta%201.png"));
}

}  // namespace tolvane::test

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "test_mpris.moc"
