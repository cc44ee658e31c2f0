#include "app/application.h"

#include "app/device_environment.h"
#include "app/raise_channel.h"
#include "common/stderr_log.h"
#include "device/channel.h"
#include "device/switchable_device.h"
#include "player/player.h"
#include "player/volume.h"
#include "settings/ini_settings.h"
#include "titles/title_wiring.h"
#include "window/main_window.h"
#ifdef TOLVANE_MPRIS
#include "mpris/mpris_service.h"
#endif

#include <QApplication>
#include <QSocketNotifier>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace tolvane {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string programDirectory()
{
    return QApplication::applicationDirPath().toStdString();
}

// $XDG_CACHE_HOME/tolvane, else ~/.cache/tolvane; empty when neither is set.
std::string titlesCacheDirectory(const std::string& cacheHome, const std::string& home)
{
    if (!cacheHome.empty() && cacheHome.front() == '/')
        return cacheHome + "/tolvane";
    return home.empty() ? std::string() : home + "/.cache/tolvane";
}

// Disc titles: CD-TEXT, the cache, and unless turned off MusicBrainz.
TitleLookupOptions titleLookupOptions(const CommandLine& options, Preferences& preferences, Log& log)
{
    TitleLookupOptions titles;
    titles.online = !options.offline && readSetting(preferences, kLookUpTitlesKey) != 0;
    if (!options.musicbrainz.empty())
        titles.service = QUrl(QString::fromStdString(options.musicbrainz));
    if (!options.coverArt.empty())
        titles.coverArt = QUrl(QString::fromStdString(options.coverArt));
    titles.country = userLocaleFromEnvironment().country;
    titles.cacheDirectory = titlesCacheDirectory(environment("XDG_CACHE_HOME"), environment("HOME"));
    titles.userAgent = "Tolvane/" TOLVANE_VERSION " ( https://github.com/tolvane/tolvane )";
    titles.log = &log;
    return titles;
}

DeviceOptions deviceOptions(Log& log, const Gain& gain, Preferences& preferences)
{
    DeviceOptions options = deviceOptionsFromEnvironment(log);
    options.drive.gain = &gain;
    options.drive.deemphasis = readSetting(preferences, kDeemphasisKey) != 0;
    return options;
}

// The running player's parts, each built after those it uses and destroyed
// before them.
class Application {
public:
    Application(QApplication& app, const StartUp& start)
        : m_app(app)
        , m_start(start)
        // A portable copy beside the program when there is one, else the
        // user's config directory. A failed save is one line on stderr and
        // leaves the old file as it was.
        , m_preferences(settingsFilePath(programDirectory(), environment("XDG_CONFIG_HOME"), environment("HOME")),
                        m_log)
        , m_device(start.options.device, deviceOptions(m_log, m_gain, m_preferences))
        , m_channel(m_device)
        , m_window(m_log)
        , m_player(m_channel, m_window, m_preferences, &m_device)
        , m_volume(m_preferences, m_gain)
        , m_titles(titleLookupOptions(start.options, m_preferences, m_log), titleModulePaths(programDirectory()),
                   m_log, m_player, m_window, m_device)
    {
        m_window.attach(m_player);
        m_volume.load();
        m_window.attachVolume(m_volume);
    }

    int run()
    {
        closeOnSignals();
        if (!m_window.startPlayer(m_start.options.playWhenStopped))
            return 1;
        m_window.render();
        listenForSecondStarts();
        publishOnBus();
        return m_app.exec();
    }

private:
    // Read from here on, so that a close request also ends a window that
    // startup shows (the device error) instead of waiting for its OK.
    void closeOnSignals()
    {
        if (m_start.closeSignals < 0)
            return;
        auto* notifier = new QSocketNotifier(m_start.closeSignals, QSocketNotifier::Read, &m_app);
        QObject::connect(notifier, &QSocketNotifier::activated, &m_window, [this] {
            char bytes[64];
            while (::read(m_start.closeSignals, bytes, sizeof bytes) > 0) {
            }
            m_window.requestClose();
        });
    }

    // Another drive, as the desktop names an inserted disc, played from its
    // beginning; one that does not open leaves the player as it was, and
    // the reason is told to whoever asked and to the log.
    std::string playDrive(const std::string& name)
    {
        const DriveSwitch result = m_player.playDrive(name);
        if (result.switched)
            return {};
        const std::string why = "the drive did not open (" + result.why + "), so the player stays on its disc";
        m_log.message("\"" + (name.empty() ? std::string("the first drive") : name) + "\": " + why);
        return why;
    }

    // A second start's request when it found no session bus: read on the
    // channel's thread, carried out on the window's.
    void listenForSecondStarts()
    {
        if (m_start.instance.outcome() != SingleInstanceLock::Outcome::Acquired)
            return;
        std::string noChannel;
        m_raiseChannel = RaiseChannel::listen(
            RaiseChannel::pathBesideLock(m_start.instance.path()),
            [this](RaiseRequest request, RaiseAnswer answer) {
                QMetaObject::invokeMethod(
                    &m_window,
                    [this, request = std::move(request), answer = std::move(answer)] {
                        m_window.deliverWhenIdle([this, request, answer] {
                            if (request.deviceGiven)
                                answer(playDrive(request.device));
                            else if (request.play)
                                m_player.playUnlessPlaying();
                            m_window.bringToFront();
                        });
                    },
                    Qt::QueuedConnection);
            },
            noChannel);
    }

    // On the bus once the window is up: connecting and taking the name wait
    // for the bus daemon's answers.
    void publishOnBus()
    {
#ifdef TOLVANE_MPRIS
        m_mpris = std::make_unique<MprisService>(
            m_player,
            MprisWiring{.calls = &m_window,
                        .raise = [this] { m_window.bringToFront(); },
                        .volume = &m_volume,
                        .openDevice = [this](const std::string& name) { return playDrive(name); }});
        MprisService& mpris = *m_mpris;
        QObject::connect(&m_window, &MainWindow::delivered, &mpris, &MprisService::announceChanges);
        QMetaObject::invokeMethod(
            &mpris,
            [&mpris, found = !m_start.busAddress.empty()] {
                QString noBus = QStringLiteral("no session bus, so no media keys or desktop media controls: "
                                               "DBUS_SESSION_BUS_ADDRESS is not set and there is no $XDG_RUNTIME_DIR/bus");
                if (!found || !mpris.publish(QDBusConnection::sessionBus(), noBus))
                    std::fprintf(stderr, "tolvane: %s\n", qPrintable(noBus));
            },
            Qt::QueuedConnection);
#endif
    }

    QApplication& m_app;
    const StartUp& m_start;
    StderrLog m_log;
    // The sound level, shared with the sound device's thread: lives longer
    // than the drive.
    Gain m_gain;
    // Read before the drive is made: it holds the drive's de-emphasis switch.
    IniSettings m_preferences;
    SwitchableDevice m_device;
    Channel m_channel;
    MainWindow m_window;
    Player m_player;
    Volume m_volume;
    const TitleWiring m_titles;
    std::unique_ptr<RaiseChannel> m_raiseChannel;  // its thread ends before the window goes
#ifdef TOLVANE_MPRIS
    std::unique_ptr<MprisService> m_mpris;
#endif
};

}  // namespace

int runApplication(QApplication& app, const StartUp& start)
{
    Application application(app, start);
    return application.run();
}

}  // namespace tolvane
