#pragma once

// The player's command line, read once at start, before the toolkit sees
// it; the rest of the program gets the one value parsed here.

#include <span>
#include <string>

namespace tolvane {

struct CommandLine {
    std::string device;         // empty: the first CD drive found
    bool deviceGiven = false;   // by --device or a drive argument (a cdda:// URI may name the first drive)
    bool playWhenStopped = false;  // "-play" or "/play"
    bool help = false;
    bool version = false;
    // The disc-title lookup: off, or other services than the public ones.
    bool offline = false;
    std::string musicbrainz, coverArt;  // http or https URLs; empty: the public services
    // Non-empty when the line is refused: one line saying why, to be
    // followed by the usage.
    std::string error;
};

// `args` without the program's name. Qt's own options (-style fusion,
// -platform xcb, ...) are left for Qt and not refused; anything else the
// player does not know is. A cdda:// URI or a path names the device, as
// the desktop entry's %U does, also after "-play"; after "-play" the rest
// of the line is otherwise the switch's own and is not looked at.
CommandLine parseCommandLine(std::span<const std::string> args);

// The usage text, ending in a newline.
const char* commandLineUsage();

}  // namespace tolvane
