#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// One entry of the popup menu. A caption of "-" is a separator; "&" marks
// the access key.
struct MenuItem {
    std::string name;
    std::string caption;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    std::string shortcut;  // shown text only, e.g. "F1"
};

// The right-click menu `pop` as data: its items in display order, and the
// track list of the submenu "R&eproducir" (element 0 is "Inserte un CD
// Audio!", elements 1 to n play track n). The Qt window builds the real
// menu from this each time it opens.
class PopupMenu {
public:
    PopupMenu();

    std::vector<MenuItem>& items() { return m_items; }
    const std::vector<MenuItem>& items() const { return m_items; }
    MenuItem& item(std::string_view name);
    const MenuItem& item(std::string_view name) const;

    // Elements of the track list; index = element number.
    std::vector<MenuItem>& tracks() { return m_tracks; }
    const std::vector<MenuItem>& tracks() const { return m_tracks; }

    // The caption of track element n: "Pista &n" below 10, "Pista n" from 10.
    static std::string trackCaption(int n);

private:
    std::vector<MenuItem> m_items;
    std::vector<MenuItem> m_tracks;
};

}  // namespace tolvane
