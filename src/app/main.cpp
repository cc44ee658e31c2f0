// tolvane: the player. Reads its command line, refuses a second instance,
// and wires the device, the player logic and the window together.

#include "app/command_line.h"
#include "app/device_settings.h"
#include "app/single_instance.h"
#include "device/channel.h"
#include "device/command_layer.h"
#include "player/player.h"
#include "settings/ini_settings.h"
#include "window/main_window.h"
#ifdef TOLVANE_MPRIS
#include "mpris/mpris_service.h"
#endif

#include <QApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

    // One player per user: a second start ends at once and silently, before
    // Qt has looked at anything. Held to the end of main.
    const tolvane::SingleInstanceLock instance = tolvane::SingleInstanceLock::acquire(
        {environment("XDG_RUNTIME_DIR"), environment("XDG_CACHE_HOME"), environment("HOME")});
    if (instance.outcome() == tolvane::SingleInstanceLock::Outcome::HeldByLivePlayer)
        return 0;
    if (instance.outcome() == tolvane::SingleInstanceLock::Outcome::Failed)
        std::fprintf(stderr, "tolvane: %s\n", instance.why().c_str());

    QApplication app(argc, argv);
    QApplication::setApplicationName("tolvane");

    tolvane::StderrLog log;
    const tolvane::DeviceSettings settings = tolvane::deviceSettingsFromEnvironment(log);
    tolvane::DriveFailure why;
    auto drive = tolvane::createDrive(options.device, settings.drive, why);
    tolvane::CommandLayer device(std::move(drive), tolvane::errorMessage(why), settings.commands);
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

#ifdef TOLVANE_MPRIS
    tolvane::MprisService mpris(
        player, {.deliver = [&window](std::function<void()> call) { window.deliverWhenIdle(std::move(call)); },
                 .callUnderWay = [&window] { return window.callUnderWay(); },
                 .raise = [&window] { window.bringToFront(); }});
    QObject::connect(&window, &tolvane::MainWindow::delivered, &mpris, &tolvane::MprisService::announceChanges);
    // On the bus once the window is up: connecting and taking the name wait
    // for the bus daemon's answers.
    QMetaObject::invokeMethod(
        &mpris,
        [&mpris] {
            if (QString noBus; !mpris.publish(QDBusConnection::sessionBus(), noBus))
                std::fprintf(stderr, "tolvane: %s\n", qPrintable(noBus));
        },
        Qt::QueuedConnection);
#endif

    return app.exec();
}
