#pragma once

#include "player/popup_menu.h"

#include <QMenu>
#include <QMetaType>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(tolvane::MenuChoice)

namespace tolvane {

// Builds the Qt menu for the popup menu model: its rows in order, "-"
// captions as separators, "&" access keys as Qt reads them, check marks,
// enabled and visible states, the shortcut label after a tab (shown only: the
// window's own key handling owns the key), and the track list as the
// submenu of MenuItem::PlayTrack. Built anew for every opening, so the menu
// always shows the model as it is.
std::unique_ptr<QMenu> buildPopupMenu(const PopupMenu& model, QWidget* parent = nullptr);

// The choice behind an action of such a menu; nothing for separators and
// for the submenu's own entry.
std::optional<MenuChoice> menuChoice(const QAction* action);

}  // namespace tolvane
