// tolvane: the player. Parses its own options, refuses a second instance,
// and wires the device, the player logic and the window together.

#include "app/device_settings.h"
#include "app/single_instance.h"
#include "device/channel.h"
#include "device/command_layer.h"
#include "player/preferences.h"
#include "player/player.h"
#include "window/main_window.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "usage: tolvane [--device DEVICE] [-play | /play]\n"
    "  --device  a CD drive (/dev/sr0), a disc image (.cue) or a simulated disc (sim:245333,180000);\n"
    "            without it, the first CD drive found\n"
    "  -play     start playing when the disc is found stopped\n";

struct Options {
    std::string device;
    std::string arguments;  // what remains, as one text
    bool help = false;
    bool version = false;
    std::string error;
};

Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--device") {
            if (i + 1 >= argc) {
                o.error = "--device needs a value";
                return o;
            }
            o.device = argv[++i];
        } else if (arg.starts_with("--device=")) {
            o.device = arg.substr(9);
        } else {
            if (!o.arguments.empty())
                o.arguments += ' ';
            o.arguments += arg;
        }
    }
    return o;
}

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
    const Options options = parseOptions(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "tolvane: %s\n%s", options.error.c_str(), kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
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
    tolvane::NoPreferences preferences;

    tolvane::MainWindow window;
    tolvane::Player player(channel, window, preferences, QApplication::applicationDirPath().toStdString());
    window.attach(player);
    if (!player.startup(options.arguments))
        return 1;
    window.render();

    if (signalsCaught) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
            char bytes[64];
            while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            window.requestClose();
        });
    }
    return app.exec();
}
