#include "app/display_platform.h"

namespace tolvane {

PlatformChoice choosePlatform(const DisplayEnvironment& env)
{
    if (!env.qtPlatform.empty() || env.platformArgument)
        return {};
    const bool x11 = !env.x11Display.empty() && env.x11Failure.empty();
    if (x11)
        return {env.waylandDisplay.empty() ? "xcb" : "xcb;wayland"};
    const std::string x11Refused = env.x11Display.empty()
        ? std::string()
        : "the X display " + env.x11Display + " does not open: " + env.x11Failure;
    if (!env.waylandDisplay.empty())
        return {.qtPlatform = "wayland", .why = x11Refused.empty() ? "" : x11Refused + "; running natively on Wayland"};
    return {.noDisplay = true,
            .why = x11Refused.empty() ? "start it from a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set)"
                                      : x11Refused + ", and WAYLAND_DISPLAY is not set"};
}

}  // namespace tolvane
