#pragma once

#include <string>

namespace tolvane {

// What the session offers to show a window on, as the environment and the
// command line tell it.
struct DisplayEnvironment {
    std::string qtPlatform = {};  // QT_QPA_PLATFORM: the user's own choice
    bool platformArgument = false;  // the command line names one (-platform)
    std::string x11Display = {};  // DISPLAY
    std::string x11Failure = {};  // why DISPLAY could not be opened; empty: it opened
    std::string waylandDisplay = {};  // WAYLAND_DISPLAY
};

struct PlatformChoice {
    // The value QT_QPA_PLATFORM takes before the toolkit starts; empty: the
    // user's choice, or the toolkit's own, stands.
    std::string qtPlatform = {};
    // No display that opens and no platform chosen: there is nothing to
    // show the window on.
    bool noDisplay = false;
    // Why: one line for the user when no display is there, or when the X
    // display did not open and the player falls back to Wayland.
    std::string why = {};
};

// The window's place and its staying above others exist only on X: a
// Wayland compositor places its windows itself and offers no top band. So
// wherever an X display is there (Xwayland in every mainstream Wayland
// session) the player runs on X, and natively on Wayland only without one,
// or when that display does not open (not running, not authorised), which
// counts as no X display.
PlatformChoice choosePlatform(const DisplayEnvironment& env);

}  // namespace tolvane
