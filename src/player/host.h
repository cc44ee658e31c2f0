#pragma once

#include <string>

namespace tolvane {

// What the player needs from the desktop beyond its own face: screen
// metrics, the window's stacking, and the few things only the platform can
// do. The Qt window implements it; tests use a recording fake.
class Host {
public:
    virtual ~Host() = default;

    virtual int screenWidthTwips() const = 0;
    virtual int twipsPerPixelX() const = 0;

    // Shows the window (for the first time, or again) above ordinary windows
    // when `onTop`, else in the normal band.
    virtual void placeWindow(bool onTop) = 0;
    // A modal message with a stop icon and one OK button; returns once the
    // user has dismissed it.
    virtual void showFailure(const std::string& title, const std::string& text) = 0;
    // Opens the help page with the desktop's handler; a missing file is
    // simply not shown.
    virtual void openHelp(const std::string& path) = 0;
    // Opens the popup menu (the player's menu model) at the pointer, modal:
    // returns after the chosen item's command has run.
    virtual void showMenu() = 0;
    // Minimizes the window; restoring it is the desktop's business.
    virtual void minimize() = 0;
    // Asks the window to close; the close runs the player's shutdown.
    virtual void requestClose() = 0;
};

}  // namespace tolvane
