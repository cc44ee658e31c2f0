#include "app/display_platform.h"

namespace tolvane {

PlatformChoice choosePlatform(const DisplayEnvironment& env)
{
    if (!env.qtPlatform.empty() || env.platformArgument)
        return {};
    if (!env.x11Display.empty())
        return {env.waylandDisplay.empty() ? "xcb" : "xcb;wayland"};
    if (!env.waylandDisplay.empty())
        return {"wayland"};
    return {.noDisplay = true};
}

}  // namespace tolvane
