#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The rows of the popup menu, in display order.
enum class MenuItem : std::uint8_t {
    Extended,
    AlwaysOnTop,
    DefaultPosition,
    SeparatorBeforeRepeat,
    Repeat,
    SeparatorBeforePlay,
    PlayFromStart,
    PlayTrack,  // the submenu of the track list
    SeparatorBeforeSavePosition,
    SavePosition,
    SeparatorBeforeHelp,
    Help,
    SeparatorBeforeExit,
    Exit,
    Count
};
inline constexpr std::size_t kMenuItemCount = static_cast<std::size_t>(MenuItem::Count);

// One row of the popup menu. Its name and caption are the menu's own data.
struct MenuRow {
    MenuItem item;
    std::string_view name;
    std::string_view caption;  // "-" for a separator; "&" marks the access key
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    std::string_view shortcutLabel = {};  // shown only: the window's keys own the key
};

// One entry of the track list: element 0 stands for "no disc", element n
// plays track n.
struct MenuTrack {
    std::string caption;
    bool enabled = true;
    bool visible = true;
    std::string toolTip = {};  // the track's title; empty: none
};

// What the user chose from the menu: a row, or a track of the track list.
struct MenuChoice {
    MenuItem item = MenuItem::PlayTrack;
    int track = 0;  // for MenuItem::PlayTrack: the chosen track's number

    bool operator==(const MenuChoice&) const = default;
};

// The right-click menu as data: its rows, and the track list of the submenu
// "R&eproducir". The window builds the real menu from this each time it
// opens and hands back what was chosen.
class PopupMenu {
public:
    PopupMenu();

    const std::array<MenuRow, kMenuItemCount>& rows() const { return m_rows; }
    MenuRow& operator[](MenuItem item) { return m_rows[static_cast<std::size_t>(item)]; }
    const MenuRow& operator[](MenuItem item) const { return m_rows[static_cast<std::size_t>(item)]; }

    // Index = element number; element 0 always exists.
    std::vector<MenuTrack>& tracks() { return m_tracks; }
    const std::vector<MenuTrack>& tracks() const { return m_tracks; }
    // The number of track elements after element 0.
    int trackCount() const { return static_cast<int>(m_tracks.size()) - 1; }

    // The caption of track element n: "Pista &n" below 10, "Pista n" from 10.
    static std::string trackCaption(int n);

private:
    std::array<MenuRow, kMenuItemCount> m_rows;
    std::vector<MenuTrack> m_tracks;
};

}  // namespace tolvane
