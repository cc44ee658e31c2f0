#include "app/command_line.h"

#include "drive/device_uri.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace tolvane {

namespace {

constexpr const char* kUsage =
    "usage: tolvane [--device DEVICE] [--offline] [--musicbrainz URL] [--coverart URL] [-play | /play] [URI]\n"
    "  --device  a CD drive (/dev/sr0), a disc image (.cue) or a simulated disc (sim:245333,180000);\n"
    "            without it, the first CD drive found\n"
    "  -play     start playing when the disc is found stopped; it goes first, before a URI\n"
    "  URI       the drive as the desktop names it: cdda://sr0/, cdda:///dev/sr0, cdda:// (the first)\n"
    "  --offline           look up no disc titles on the network (CD-TEXT and the cache only)\n"
    "  --musicbrainz URL   the MusicBrainz web service (https://musicbrainz.org/ws/2/)\n"
    "  --coverart URL      the Cover Art Archive (https://coverartarchive.org/)\n"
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

// "http://host..." or "https://host...": what the title lookup may be pointed at.
bool isServiceUrl(std::string_view url)
{
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!url.starts_with(scheme))
            continue;
        const std::string_view host = url.substr(scheme.size(), url.find_first_of("/?#", scheme.size()) - scheme.size());
        return !host.empty() && host.front() != ':' && host.find_first_of(" \t\\@") == std::string_view::npos;
    }
    return false;
}

bool among(std::string_view name, const auto& list)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The player's own options, "--name", "--name VALUE" or "--name=VALUE".
struct Option {
    std::string_view name;  // without the dashes
    enum class Takes { Nothing, Value, Url } takes;
    void (*set)(CommandLine& line, std::string value);
};
constexpr Option kOptions[] = {
    {"help", Option::Takes::Nothing, [](CommandLine& l, std::string) { l.help = true; }},
    {"version", Option::Takes::Nothing, [](CommandLine& l, std::string) { l.version = true; }},
    {"device", Option::Takes::Value,
     [](CommandLine& l, std::string v) {
         l.device = std::move(v);
         l.deviceGiven = true;
     }},
    {"offline", Option::Takes::Nothing, [](CommandLine& l, std::string) { l.offline = true; }},
    {"musicbrainz", Option::Takes::Url, [](CommandLine& l, std::string v) { l.musicbrainz = std::move(v); }},
    {"coverart", Option::Takes::Url, [](CommandLine& l, std::string v) { l.coverArt = std::move(v); }},
};

// The option `arg` names; null when it is none of the player's. A switch
// with "=VALUE" is none.
const Option* playerOption(std::string_view arg, const Word& word)
{
    if (!arg.starts_with("--"))
        return nullptr;
    for (const Option& option : kOptions)
        if (option.name == word.name && (option.takes != Option::Takes::Nothing || !word.hasValue))
            return &option;
    return nullptr;
}

}  // namespace

const char* commandLineUsage()
{
    return kUsage;
}

CommandLine parseCommandLine(std::span<const std::string> args)
{
    CommandLine line;
    // What is left once our options and Qt's are taken out: the argument
    // text, looked at as one.
    std::vector<std::string_view> text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (const Word word = optionWord(arg); const Option* option = playerOption(arg, word)) {
            std::string value;
            if (option->takes != Option::Takes::Nothing) {
                const std::string name = "--" + std::string(option->name);
                if (word.hasValue) {
                    value = word.value;
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    line.error = name + (option->takes == Option::Takes::Url ? " needs a URL" : " needs a value");
                    return line;
                }
                if (option->takes == Option::Takes::Url && !isServiceUrl(value)) {
                    line.error = name + " needs an http or https URL, not \"" + value + "\"";
                    return line;
                }
            }
            option->set(line, std::move(value));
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
        text.push_back(arg);
    }

    // The switch alone, or followed by a blank and anything; case-sensitive.
    std::string joined;
    for (std::string_view word : text)
        joined.append(joined.empty() ? "" : " ").append(word);
    line.playWhenStopped = joined == "-play" || joined == "/play" || joined.starts_with("-play ")
                           || joined.starts_with("/play ");

    for (std::string_view word : text) {
        // A drive as the desktop names it, also after the switch (the
        // desktop entry's "-play %U").
        const DeviceUri uri = deviceFromUri(word);
        if (uri.kind == DeviceUri::Kind::Device) {
            line.device = uri.device;
            line.deviceGiven = true;
            continue;
        }
        // What follows the switch is otherwise the switch's own.
        if (line.playWhenStopped)
            continue;
        if (uri.kind == DeviceUri::Kind::Refused) {
            line.error = uri.why;
            return line;
        }
        // "--" is ours, as are our options' names with one dash: a word
        // there is a misspelt option, never text that just fails to play.
        const std::string_view name = optionWord(word).name;
        const bool ours = std::any_of(std::begin(kOptions), std::end(kOptions),
                                      [name](const Option& option) { return option.name == name; });
        if (word.starts_with("--") || (word.size() > 1 && word[0] == '-' && ours)) {
            line.error = "unknown option " + std::string(word);
            return line;
        }
    }
    return line;
}

}  // namespace tolvane
