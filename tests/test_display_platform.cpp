// The platform the toolkit starts on, for the sessions a desktop gives.

#include "app/display_platform.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// Feeds choosePlatform one environment per kind of session and checks the Qt platform string and
// the no-display flag it returns.
TEST(DisplayPlatform, XWhereverThereIsAnXDisplay)
{
    struct Row {
        const char* session;
        DisplayEnvironment env;
        std::string platform;
        bool noDisplay;
    };
    // Fields a row does not name keep their defaults. An empty platform has two meanings, told
    // apart by noDisplay: false where a platform was already chosen, true where there is no
    // display. With both displays set, xcb comes first and wayland second.
    const Row rows[] = {
        {"X11 session", {.x11Display = ":0"}, "xcb", false},
        {"Wayland with Xwayland", {.x11Display = ":0", .waylandDisplay = "wayland-0"}, "xcb;wayland", false},
        {"Wayland alone", {.waylandDisplay = "wayland-0"}, "wayland", false},
        {"the user's choice", {.qtPlatform = "wayland", .x11Display = ":0", .waylandDisplay = "wayland-0"}, "", false},
        {"the user's choice without a display", {.qtPlatform = "offscreen"}, "", false},
        {"a platform on the command line", {.platformArgument = true, .x11Display = ":0"}, "", false},
        {"no display", {}, "", true},
    };
    for (const Row& row : rows) {
        const PlatformChoice choice = choosePlatform(row.env);
        EXPECT_EQ(choice.qtPlatform, row.platform) << row.session;
        EXPECT_EQ(choice.noDisplay, row.noDisplay) << row.session;
    }
}

}  // namespace
}  // namespace tolvane
