#pragma once

#include "device/channel.h"
#include "player/disc_titles.h"
#include "player/face.h"
#include "player/host.h"
#include "player/navigation.h"
#include "player/player_state.h"
#include "player/popup_menu.h"

#include <optional>

namespace tolvane {

// The popup menu's commands and the window's own switches they share with
// buttons: the layout, always on top, the default position, repeat; and
// the rebuild of the menu's track list before it opens.
class MenuCommands {
public:
    MenuCommands(Channel& channel, Face& face, PopupMenu& menu, PlayerState& state, Host& host,
                 Navigation& navigation, const DiscTitleStore& titles);

    // Runs what was chosen; the menu has closed by then.
    void run(MenuChoice choice);
    // The track list from the device: one item per track of a usable disc,
    // else the one disabled "no disc" item.
    void rebuildTrackMenu();

    void setLayout(Layout layout);
    void toggleLayout();
    // The menu's check mark is not set here: the repeat button leaves it to
    // the next rebuild of the track list.
    void setRepeat(bool on);
    // The always-on-top number as stored: exactly 1 is on, any other is off,
    // yet an odd one (not 0) is kept to be written back until toggled.
    void setStoredOnTop(int stored);
    int storedOnTop() const;

    // The default window position, twips: 250 pixels left of the primary
    // screen's right edge, at its top.
    int defaultLeft() const;
    int defaultTop() const;

private:
    void toggleAlwaysOnTop();

    Channel& m_channel;
    Face& m_face;
    PopupMenu& m_menu;
    PlayerState& m_state;
    Host& m_host;
    Navigation& m_navigation;
    const DiscTitleStore& m_titles;  // the track items' tooltips
    std::optional<int> m_oddTopMost;
};

}  // namespace tolvane
