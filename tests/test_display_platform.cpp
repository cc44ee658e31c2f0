// The platform the toolkit starts on, for the sessions a desktop gives.

#include "app/display_platform.h"
#include "app/x11_display.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tolvane {
namespace {

// Each row hands choosePlatform a made-up environment, so the outcome does not depend on the
// session the suite runs in. An empty platform means two things, told apart by noDisplay: false
// leaves an explicit choice alone, true means there is nothing to start on.
TEST(DisplayPlatform, XWhereverThereIsAnXDisplay)
{
    struct Row {
        const char* session;
        DisplayEnvironment env;
        std::string platform;
        bool noDisplay;
        std::string why;
    };
    const std::string refused = "not authorised";
    // Designated initialisers must keep the order in which DisplayEnvironment declares its fields;
    // those left out keep their defaults. In "xcb;wayland" the order matters, as Qt tries the
    // listed platforms from left to right.
    const Row rows[] = {
        {"X11 session", {.x11Display = ":0"}, "xcb", false, ""},
        {"Wayland with Xwayland", {.x11Display = ":0", .waylandDisplay = "wayland-0"}, "xcb;wayland", false, ""},
        {"Wayland alone", {.waylandDisplay = "wayland-0"}, "wayland", false, ""},
        {"the user's choice", {.qtPlatform = "wayland", .x11Display = ":0", .waylandDisplay = "wayland-0"}, "", false, ""},
        {"the user's choice without a display", {.qtPlatform = "offscreen"}, "", false, ""},
        {"a platform on the command line", {.platformArgument = true, .x11Display = ":0"}, "", false, ""},
        {"no display", {}, "", true,
         "start it from a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
        // An X display that does not open is no X display, said once.
        {"Wayland, its X display refused", {.x11Display = ":5", .x11Failure = refused, .waylandDisplay = "wayland-0"},
         "wayland", false, "the X display :5 does not open: not authorised; running natively on Wayland"},
        {"X alone, refused", {.x11Display = ":5", .x11Failure = refused}, "", true,
         "the X display :5 does not open: not authorised, and WAYLAND_DISPLAY is not set"},
        {"the user's choice stands over a refused display",
         {.qtPlatform = "xcb", .x11Display = ":5", .x11Failure = refused}, "", false, ""},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the rest; the session text names
    // it.
    for (const Row& row : rows) {
        const PlatformChoice choice = choosePlatform(row.env);
        EXPECT_EQ(choice.qtPlatform, row.platform) << row.session;
        EXPECT_EQ(choice.noDisplay, row.noDisplay) << row.session;
        EXPECT_EQ(choice.why, row.why) << row.session;
    }
}

// The probe answers as the toolkit's connection would; the suite's own X
// server, when it has one, opens.
TEST(DisplayPlatform, ProbeOfTheXDisplay)
{
    // An empty result means the display opened, so a failure only has to give some text; its
    // wording is not pinned here.
    EXPECT_NE(x11DisplayFailure("!"), "") << "not a display name";
    EXPECT_NE(x11DisplayFailure(":64999"), "") << "no server on that display";
    const char* ours = std::getenv("DISPLAY");
    // getenv gives null for an unset variable, so that is tested before the first character is
    // read. Unset or empty, the check is passed over and the test still succeeds.
    if (ours && *ours) {
        EXPECT_EQ(x11DisplayFailure(ours), "") << "the suite's display " << ours;
    }
}

}  // namespace
}  // namespace tolvane
