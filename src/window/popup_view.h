#pragma once

#include "player/popup_menu.h"

#include <QMenu>

#include <memory>
#include <optional>
#include <string>

namespace tolvane {

// What an entry of the built menu stands for: an item of the model by name,
// or a track element of the "goto" submenu by number.
struct MenuChoice {
    std::string item;  // empty for a track element
    int track = 0;     // the element's number when `item` is empty

    bool operator==(const MenuChoice&) const = default;
};

// Builds the Qt menu for the popup menu model: its items in order, "-"
// captions as separators, "&" access keys as Qt reads them, check marks,
// enabled and visible states, the shortcut text after a tab (shown only: the
// window's own key handling owns the key), and the "goto" item as a submenu
// of the track elements. Built anew for every opening, so the menu always
// shows the model as it is.
std::unique_ptr<QMenu> buildPopupMenu(const PopupMenu& model, QWidget* parent = nullptr);

// The entry behind an action of such a menu; nothing for separators and for
// the submenu's own entry.
std::optional<MenuChoice> menuChoice(const QAction* action);

}  // namespace tolvane
