#pragma once

#include "player/popup_menu.h"

#include <optional>
#include <string>

namespace tolvane {

// A rectangle of the desktop, in twips.
struct TwipsRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// What the player needs from the desktop beyond its own face: screen
// metrics, the window's stacking, and the few things only the platform can
// do. The Qt window implements it; tests use a recording fake.
class Host {
public:
    virtual ~Host() = default;

    // The primary screen, where it lies on a desktop of several screens.
    virtual TwipsRect primaryScreen() const = 0;
    virtual int twipsPerPixelX() const = 0;
    // Whether any part of `area` lies on a screen now attached.
    virtual bool onAScreen(const TwipsRect& area) const = 0;

    // Shows the window (for the first time, or again) above ordinary windows
    // when `onTop`, else in the normal band.
    virtual void placeWindow(bool onTop) = 0;
    // A modal message with a stop icon and one OK button; returns once the
    // user has dismissed it. `detail`, when there is one, is the reason,
    // shown on request below the text.
    virtual void showFailure(const std::string& title, const std::string& text, const std::string& detail) = 0;
    // Shows the help page, beside the player: returns at once.
    virtual void openHelp() = 0;
    // Shows `menu` at the pointer, modal, and returns what was chosen once
    // it has closed; nothing when it closed without a choice. Runs nothing
    // of the player: the caller acts on the choice.
    virtual std::optional<MenuChoice> chooseFromMenu(const PopupMenu& menu) = 0;
    // Minimizes the window; restoring it is the desktop's business.
    virtual void minimize() = 0;
    // Asks the window to close. Returns at once: the close, and with it the
    // player's shutdown, runs later from the event loop, never inside the
    // player call that asked.
    virtual void requestClose() = 0;
};

}  // namespace tolvane
