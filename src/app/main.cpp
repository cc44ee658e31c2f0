// tolvane: the player. Reads its command line, refuses a second instance,
// and wires the device, the player logic and the window together.

#include "app/command_line.h"
#include "app/device_settings.h"
#include "app/display_platform.h"
#include "app/raise_channel.h"
#include "app/session_bus.h"
#include "app/single_instance.h"
#include "app/title_wiring.h"
#include "app/x11_display.h"
#include "app/switchable_device.h"
#include "device/channel.h"
#include "device/command_layer.h"
#include "drive/device_uri.h"
#include "player/player.h"
#include "player/volume.h"
#include "settings/ini_settings.h"
#include "window/main_window.h"
#ifdef TOLVANE_MPRIS
#include "mpris/mpris_service.h"
#include "mpris/running_player.h"
#endif

#include <QApplication>
#include <QClipboard>
#include <QSocketNotifier>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT close the window like any other close request, so a
// logout or Ctrl-C still saves the settings. The handler is there from the
// start; what it writes waits in the pipe until the event loop reads it, so
// a request that comes during startup closes the player right after.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

bool catchCloseSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A second start raises the running player and passes on its drive and its
// -play, so a disc inserted in another drive plays there: through MPRIS on
// the session bus, or without one through the socket beside the lock. Over
// MPRIS a drive goes by its cdda:// URI; an image or a simulated disc only
// raises the player. No player answering is the quiet end it always was.
void handOver(int argc, char** argv, const tolvane::CommandLine& options, const std::string& lockPath)
{
    const tolvane::RaiseRequest request{
        .play = options.playWhenStopped, .deviceGiven = options.deviceGiven, .device = options.device};
#ifdef TOLVANE_MPRIS
    // The bus as the player itself finds it, never one libdbus would start.
    const std::string bus =
        tolvane::sessionBusAddress(environment("DBUS_SESSION_BUS_ADDRESS"), environment("XDG_RUNTIME_DIR"));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.empty() ? "disabled:" : bus.c_str(), 1);
    QCoreApplication core(argc, argv);
    tolvane::HandOver what;
    what.play = options.playWhenStopped;
    if (options.deviceGiven && (options.device.empty() || options.device.starts_with("/dev/")))
        what.deviceUri = QString::fromStdString(tolvane::uriOfDevice(options.device));
    QString why;
    if (tolvane::handOverToRunningPlayer(what, why))
        return;
    if (!why.contains(QLatin1String("was not provided")) && !why.contains(QLatin1String("no session bus"))) {
        std::fprintf(stderr, "tolvane: the running player did not take \"%s\": %s\n", options.device.c_str(),
                     qPrintable(why));
        return;
    }
#else
    (void)argc;
    (void)argv;
#endif
    std::string ignored;
    tolvane::RaiseChannel::send(tolvane::RaiseChannel::pathBesideLock(lockPath), request, ignored);
}

// $XDG_CACHE_HOME/tolvane, else ~/.cache/tolvane; empty when neither is set.
std::string titlesCacheDirectory(const std::string& cacheHome, const std::string& home)
{
    if (!cacheHome.empty() && cacheHome.front() == '/')
        return cacheHome + "/tolvane";
    return home.empty() ? std::string() : home + "/.cache/tolvane";
}

// Everything the player is, from the device to the bus; all of it is gone
// when this returns, the toolkit itself aside.
int runPlayer(QApplication& app, const tolvane::CommandLine& options, const tolvane::SingleInstanceLock& instance,
              const std::string& busAddress, bool signalsCaught)
{
    tolvane::StderrLog log;
    tolvane::DeviceSettings settings = tolvane::deviceSettingsFromEnvironment(log);
    // The sound level, shared with the sound device's thread: lives longer
    // than the drive.
    tolvane::Gain gain;
    settings.drive.gain = &gain;
    tolvane::DriveFailure why;
    auto drive = tolvane::createDrive(options.device, settings.drive, why);
    tolvane::Drive* const firstDrive = drive.get();
    tolvane::SwitchableDevice device(
        std::make_unique<tolvane::CommandLayer>(std::move(drive), tolvane::errorMessage(why), settings.commands),
        firstDrive);
    tolvane::Channel channel(device);
    // The settings file: a portable copy beside the program when there is
    // one, else the user's config directory. A failed save is one line on
    // stderr and leaves the old file as it was.
    tolvane::IniSettings preferences(
        tolvane::settingsFilePath(QApplication::applicationDirPath().toStdString(), environment("XDG_CONFIG_HOME"),
                                  environment("HOME")),
        log);

    tolvane::MainWindow window(log);
    tolvane::Player player(channel, window, preferences);
    window.attach(player);
    tolvane::Volume volume(preferences, gain);
    volume.load();
    window.attachVolume(volume);

    // Disc titles: CD-TEXT, the cache, and unless turned off MusicBrainz.
    tolvane::TitleLookupOptions titleOptions;
    titleOptions.online = !options.offline && preferences.readInt(tolvane::kLookUpTitlesKey.read, 1) != 0;
    if (!options.musicbrainz.empty())
        titleOptions.service = QUrl(QString::fromStdString(options.musicbrainz));
    if (!options.coverArt.empty())
        titleOptions.coverArt = QUrl(QString::fromStdString(options.coverArt));
    titleOptions.cacheDirectory = titlesCacheDirectory(environment("XDG_CACHE_HOME"), environment("HOME"));
    titleOptions.userAgent = "Tolvane/" TOLVANE_VERSION " ( https://github.com/tolvane/tolvane )";
    titleOptions.log = &log;
    const tolvane::TitleWiring titles(titleOptions,
                                      tolvane::titleModulePaths(QApplication::applicationDirPath().toStdString()),
                                      log, player, window, [&device] { return device.drive(); });

    // Read from here on, so that a close request also ends a window that
    // startup shows (the device error) instead of waiting for its OK.
    if (signalsCaught) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
            char bytes[64];
            while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            window.requestClose();
        });
    }
    if (!window.startPlayer(options.playWhenStopped))
        return 1;
    window.render();

    // Another drive, as the desktop names an inserted disc: opened as at
    // startup, then played from its beginning.
    auto openDevice = [&](const std::string& name) {
        tolvane::DriveFailure failure;
        auto next = tolvane::createDrive(name, settings.drive, failure);
        tolvane::Drive* const nextDrive = next.get();
        device.replace(
            std::make_unique<tolvane::CommandLayer>(std::move(next), tolvane::errorMessage(failure), settings.commands),
            nextDrive);
        device.send("open cdaudio", nullptr, 0);
        device.send("set cdaudio time format tmsf", nullptr, 0);
        player.driveChanged();
        player.stop();
        player.play();
        player.rebuildTrackMenu();
    };
    // A second start's request when it found no session bus.
    std::string noChannel;
    std::optional<tolvane::RaiseChannel> raiseChannel =
        instance.outcome() == tolvane::SingleInstanceLock::Outcome::Acquired
            ? tolvane::RaiseChannel::listen(tolvane::RaiseChannel::pathBesideLock(instance.path()), noChannel)
            : std::nullopt;
    if (raiseChannel) {
        auto* notifier = new QSocketNotifier(raiseChannel->fd(), QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&] {
            const std::optional<tolvane::RaiseRequest> request = raiseChannel->take();
            if (!request)
                return;
            window.deliverWhenIdle([&, request = *request] {
                if (request.deviceGiven)
                    openDevice(request.device);
                else if (request.play)
                    player.playUnlessPlaying();
                window.bringToFront();
            });
        });
    }

#ifdef TOLVANE_MPRIS
    tolvane::MprisService mpris(
        player, {.deliver = [&window](std::function<void()> call) { window.deliverWhenIdle(std::move(call)); },
                 .callUnderWay = [&window] { return window.callUnderWay(); },
                 .raise = [&window] { window.bringToFront(); },
                 .volume = &volume,
                 .openDevice = openDevice});
    QObject::connect(&window, &tolvane::MainWindow::delivered, &mpris, &tolvane::MprisService::announceChanges);
    // On the bus once the window is up: connecting and taking the name wait
    // for the bus daemon's answers.
    QMetaObject::invokeMethod(
        &mpris,
        [&mpris, found = !busAddress.empty()] {
            QString noBus = QStringLiteral("no session bus, so no media keys or desktop media controls: "
                                           "DBUS_SESSION_BUS_ADDRESS is not set and there is no $XDG_RUNTIME_DIR/bus");
            if (!found || !mpris.publish(QDBusConnection::sessionBus(), noBus))
                std::fprintf(stderr, "tolvane: %s\n", qPrintable(noBus));
        },
        Qt::QueuedConnection);
#endif

    return app.exec();
}

// Qt's own teardown gives back nothing that the end of the process does not
// (the X and bus connections, memory), and on the way its font database
// loads the whole fontconfig setup that the face never needed: a third of
// the work of a short run. Everything of the player's is closed by now; a
// clipboard the player still owns is the one thing the teardown hands on,
// and then this returns. So it does under AddressSanitizer, whose leak check
// at exit needs fontconfig's memory given back.
void endUnlessToolkitHandsOn(int code)
{
#ifndef __SANITIZE_ADDRESS__
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->ownsClipboard() || clipboard->ownsSelection())
        return;
    std::fflush(nullptr);
    std::_Exit(code);
#else
    (void)code;
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    const bool signalsCaught = catchCloseSignals();
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    const tolvane::CommandLine options = tolvane::parseCommandLine(args);
    if (!options.error.empty()) {
        std::fprintf(stderr, "tolvane: %s\n%s", options.error.c_str(), tolvane::commandLineUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(tolvane::commandLineUsage(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("tolvane " TOLVANE_VERSION);
        return 0;
    }

    // X where there is one, even in a Wayland session; decided before the
    // toolkit starts, which reads the choice. An X display that does not
    // open counts as none.
    const bool platformArgument =
        std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "-platform" || a == "--platform"; });
    const std::string qtPlatform = environment("QT_QPA_PLATFORM");
    const std::string x11Display = environment("DISPLAY");
    const tolvane::PlatformChoice platform = tolvane::choosePlatform(
        {.qtPlatform = qtPlatform,
         .platformArgument = platformArgument,
         .x11Display = x11Display,
         .x11Failure = qtPlatform.empty() && !platformArgument && !x11Display.empty()
             ? tolvane::x11DisplayFailure(x11Display)
             : std::string(),
         .waylandDisplay = environment("WAYLAND_DISPLAY")});
    if (platform.noDisplay) {
        std::fprintf(stderr, "tolvane: no display to show the window on: %s\n", platform.why.c_str());
        return 1;
    }
    if (!platform.why.empty())
        std::fprintf(stderr, "tolvane: %s\n", platform.why.c_str());
    if (!platform.qtPlatform.empty())
        ::setenv("QT_QPA_PLATFORM", platform.qtPlatform.c_str(), 1);

    // One player per user: a second start ends at once and silently, before
    // Qt has looked at anything. Held to the end of main.
    const tolvane::SingleInstanceLock instance = tolvane::SingleInstanceLock::acquire(
        {environment("XDG_RUNTIME_DIR"), environment("XDG_CACHE_HOME"), environment("HOME")});
    if (instance.outcome() == tolvane::SingleInstanceLock::Outcome::HeldByLivePlayer) {
        handOver(argc, argv, options, instance.path());
        return 0;
    }
    if (instance.outcome() == tolvane::SingleInstanceLock::Outcome::Failed)
        std::fprintf(stderr, "tolvane: %s\n", instance.why().c_str());

    // Settled before Qt starts: its accessibility bridge asks libdbus for
    // the session bus as soon as the window system is up, and libdbus would
    // start a bus where there is none. With none, an address that names no
    // transport makes every connection fail at once instead.
    const std::string busAddress =
        tolvane::sessionBusAddress(environment("DBUS_SESSION_BUS_ADDRESS"), environment("XDG_RUNTIME_DIR"));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.empty() ? "disabled:" : busAddress.c_str(), 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName("tolvane");

    const int code = runPlayer(app, options, instance, busAddress, signalsCaught);
    endUnlessToolkitHandsOn(code);
    return code;
}
