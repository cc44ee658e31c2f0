#pragma once

// The player's command line, read once at start, before the toolkit sees
// it; the rest of the program gets the one value parsed here.

#include <span>
#include <string>

namespace tolvane {

struct CommandLine {
    std::string device;         // empty: the first CD drive found
    bool deviceGiven = false;   // by --device or a drive argument (a cdda:// URI may name the first drive)
    bool playWhenStopped = false;  // the argument text is "-play" or "/play", or begins with one and a blank
    bool help = false;
    bool version = false;
    // The disc-title lookup: off, or other services than the public ones.
    bool offline = false;
    std::string musicbrainz, coverArt;  // http or https URLs; empty: the public services
    // Non-empty when the line is refused: one line saying why, to be
    // followed by the usage.
    std::string error;
};

// `args` without the program's name. The player's options and Qt's own
// (-style fusion, -platform xcb, ...) are taken out wherever they stand;
// what remains is the argument text, which plays a stopped disc when it is
// "-play" or "/play", alone or followed by a blank and anything
// (case-sensitive), and otherwise starts without playback. A cdda:// URI or
// a path under /dev in it names the device, as the desktop entry's %U does.
// Refused, unless after the switch: an option of ours misspelt ("--devcie",
// "-offline"), and a URI that names no CD drive.
CommandLine parseCommandLine(std::span<const std::string> args);

// The usage text, ending in a newline.
const char* commandLineUsage();

}  // namespace tolvane
