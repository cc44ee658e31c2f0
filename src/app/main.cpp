// tolvane: the player. Reads its command line, hands a second start over to
// the running player, and otherwise runs the application (application.h).

#include "app/application.h"
#include "app/command_line.h"
#include "app/display_platform.h"
#include "app/raise_channel.h"
#include "app/session_bus.h"
#include "app/single_instance.h"
#include "app/x11_display.h"
#include "drive/device_uri.h"
#ifdef TOLVANE_MPRIS
#include "mpris/running_player.h"
#endif

#include <QApplication>
#include <QClipboard>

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

// A second start raises the running player and passes on its drive and its
// -play, so a disc inserted in another drive plays there: through MPRIS on
// the session bus, or without one through the socket beside the lock. Over
// MPRIS a drive goes by its cdda:// URI; an image or a simulated disc only
// raises the player. No player answering is the quiet end it always was;
// a drive the running player could not open is told, and the exit status
// says so (1).
int handOver(int argc, char** argv, const tolvane::CommandLine& options, const std::string& lockPath)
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
        return 0;
    if (!why.contains(QLatin1String("was not provided")) && !why.contains(QLatin1String("no session bus"))) {
        std::fprintf(stderr, "tolvane: the running player did not take \"%s\": %s\n", options.device.c_str(),
                     qPrintable(why));
        return 1;
    }
#else
    (void)argc;
    (void)argv;
#endif
    std::string refusal;
    if (tolvane::RaiseChannel::send(tolvane::RaiseChannel::pathBesideLock(lockPath), request, refusal)
        != tolvane::RaiseOutcome::Refused)
        return 0;
    std::fprintf(stderr, "tolvane: the running player did not take \"%s\": %s\n", options.device.c_str(),
                 refusal.c_str());
    return 1;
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
        return handOver(argc, argv, options, instance.path());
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

    const int code = tolvane::runApplication(
        app, {.options = options, .instance = instance, .busAddress = busAddress,
              .closeSignals = signalsCaught ? g_signalPipe[0] : -1});
    endUnlessToolkitHandsOn(code);
    return code;
}
