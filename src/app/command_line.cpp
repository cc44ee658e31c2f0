#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tolvane {

namespace {

constexpr const char* kUsage =
    "usage: tolvane [--device DEVICE] [-play | /play]\n"
    "  --device  a CD drive (/dev/sr0), a disc image (.cue) or a simulated disc (sim:245333,180000);\n"
    "            without it, the first CD drive found\n"
    "  -play     start playing when the disc is found stopped\n"
    "  --help, --version\n";

// The options QGuiApplication and QApplication take for themselves, with
// one dash or two; those in the first list take a value, as the next word
// or after "=".
constexpr std::array kQtOptionsWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry",
    "qwindowicon", "icon", "qwindowtitle", "title", "session", "style", "stylesheet", "display",
    "name", "qmljsdebugger", "visual", "inputstyle", "im",
};
constexpr std::array kQtSwitches = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// "-style" or "--style" to "style", and "-style=x" to "style" with its value.
struct Word {
    std::string_view name;
    std::string_view value;
    bool hasValue = false;
};

Word optionWord(std::string_view arg)
{
    std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
    Word word;
    if (const auto equals = name.find('='); equals != std::string_view::npos) {
        word.value = name.substr(equals + 1);
        word.hasValue = true;
        name = name.substr(0, equals);
    }
    word.name = name;
    return word;
}

bool among(std::string_view name, const auto& list)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

const char* commandLineUsage()
{
    return kUsage;
}

CommandLine parseCommandLine(std::span<const std::string> args)
{
    CommandLine line;
    bool afterPlay = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            line.help = true;
            continue;
        }
        if (arg == "--version") {
            line.version = true;
            continue;
        }
        if (arg == "--device" || arg.starts_with("--device=")) {
            if (arg.size() > 8) {
                line.device = arg.substr(9);
            } else if (i + 1 < args.size()) {
                line.device = args[++i];
            } else {
                line.error = "--device needs a value";
                return line;
            }
            continue;
        }
        if (arg == "-play" || arg == "/play") {
            line.playWhenStopped = true;
            afterPlay = true;
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            const Word word = optionWord(arg);
            if (among(word.name, kQtOptionsWithValue)) {
                if (!word.hasValue)
                    ++i;  // Qt takes the next word, or complains itself
                continue;
            }
            if (among(word.name, kQtSwitches))
                continue;
        }
        if (afterPlay)
            continue;
        line.error = (arg.size() > 1 && arg[0] == '-' ? "unknown option " : "unexpected argument ") + arg;
        return line;
    }
    return line;
}

}  // namespace tolvane
