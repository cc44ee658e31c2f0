#pragma once

#include "device/channel.h"
#include "device/switchable_device.h"
#include "player/current_track.h"
#include "player/end_of_disc.h"
#include "player/face.h"
#include "player/host.h"
#include "player/keyboard.h"
#include "player/menu_commands.h"
#include "player/navigation.h"
#include "player/player_state.h"
#include "player/pointer.h"
#include "player/popup_menu.h"
#include "player/positioning.h"
#include "player/preferences.h"
#include "player/scrub.h"
#include "player/settings_keys.h"
#include "player/status_refresh.h"
#include "player/track_entry.h"
#include "player/transport.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// What the main window does: startup and shutdown, and the routing of the
// window's events, the keys and the remote controls to the parts that own
// each rule (the status refresh, the end-of-disc watch, transport,
// navigation, positioning, the scrub, the typed track entry, the pointer,
// the menu's commands). It acts on the face model and the popup menu model;
// the Qt window renders both and delivers events here.
// What came of a switch to another drive.
struct DriveSwitch {
    bool switched = false;
    std::string why;  // when not switched: the reason, for the user
};

// The tests' one way to put the player's shared flags in a state directly;
// defined by the tests alone.
struct PlayerStateAccess;

class Player {
public:
    // `drives`, when given, is the device behind `channel`, which playDrive
    // may switch to another drive.
    Player(Channel& channel, Host& host, Preferences& preferences, SwitchableDevice* drives = nullptr);

    // Startup from the settings to the first display; `playWhenStopped`
    // starts the disc when it is found stopped. Returns false when the
    // device could not be opened: the failure message has been shown and
    // the program must end without shutdown.
    bool startup(bool playWhenStopped);
    // The close request: saves the settings and closes the device.
    void shutdown();

    // The status refresh: brings the face in line with the device.
    void refresh() { m_refresh.run(); }
    // Switches between the compact and the extended layout.
    void toggleLayout() { m_menuCommands.toggleLayout(); }
    // Rebuilds the popup menu's track list from the device.
    void rebuildTrackMenu() { m_menuCommands.rebuildTrackMenu(); }

    // A tick of one of the window's timers.
    void onTimer(TimerId id);

    // Pointer events on an element, or on the window background (El::Count).
    // In a move, `held` is the set of buttons held. x and y are twips from
    // the element's own top-left corner. For one press and release on an
    // element the window delivers press, release, click.
    void pointerPress(El el, MouseButton button, double x, double y);
    void pointerRelease(El el, MouseButton button, double x, double y);
    void pointerMove(El el, unsigned held, double x, double y) { m_pointer.move(el, held, x, y); }
    void pointerClick(El el);
    // A press from the desktop (a screen reader's action): as a left click
    // on the button's centre; a button that only a passing seek greys
    // (usable, not enabled) takes it too, as its key would.
    void pressButton(El el);

    // The desktop moved the window (twips).
    void windowMoved(int left, int top)
    {
        m_face.left = left;
        m_face.top = top;
    }

    // Runs what was chosen from the popup menu.
    void runMenuChoice(MenuChoice choice);

    // The commands of the transport and navigation buttons, as their left
    // click runs them, and the end-of-disc tick.
    // Plays the drive `name` names from its beginning (the desktop named an
    // inserted disc). The new drive is made and opened first; only one that
    // opens takes the old one's place, which is closed, and the player then
    // starts on it as on a new disc. One that does not open leaves the
    // player as it was and says why.
    DriveSwitch playDrive(std::string_view name);
    void play() { m_transport.play(); }
    void stop() { m_transport.stop(); }
    void eject() { m_transport.eject(); }
    void previous() { m_navigation.previous(); }
    void next() { m_navigation.next(); }
    void endOfDiscTick()
    {
        m_endOfDisc.tick([this] { m_refresh.run(); });
    }

    // One character typed on the window: a digit of a track number, or the
    // key of a command (Keyboard::kKeys).
    void keyTyped(char32_t c) { m_keyboard.typed(c); }
    // F1, whatever the modifiers: the help page.
    void helpKey() { m_host.openHelp(); }
    // Remote controls (the desktop's media keys): play and pause apart.
    void playUnlessPlaying() { m_transport.playUnlessPlaying(); }
    void pauseIfPlaying() { m_transport.pauseIfPlaying(); }
    // The play button's command for a remote control: as a click, except
    // that a disc that has ended with repeat off starts over at once.
    void remotePlayPause() { m_transport.remotePlayPause(); }
    // What the player is doing, as the state light shows it and the remote
    // controls report it.
    PlayState playState() const { return m_refresh.playState(); }
    // Positioning, for the desktop's seek requests (see Positioning).
    std::optional<TrackTime> whereInTrack() { return m_positioning.whereInTrack(); }
    void goToTrackTime(std::string_view track, std::int64_t msIntoTrack)
    {
        m_positioning.goToTrackTime(track, msIntoTrack);
    }
    std::optional<TrackTime> seekBy(std::int64_t offsetMs) { return m_positioning.seekBy(offsetMs); }

    Face& face() { return m_face; }
    const Face& face() const { return m_face; }
    const PopupMenu& menu() const { return m_menu; }
    const PlayerState& state() const { return m_state; }
    const DeviceStatus& device() const { return m_channel.status(); }
    const CurrentTrack& currentTrack() const { return m_refresh.currentTrack(); }

    // Titles of the disc now in the drive from outside the device (a lookup,
    // or its cache), shown in the track display's tooltip, as the menu's
    // track items' tooltips and in titledTrack(); the CD-TEXT the device
    // reports wins field by field. Empty titles take the last ones away.
    void setDiscTitles(DiscTitles titles);
    const DiscTitles& discTitles() const { return m_titles.titles(); }
    // The current track with the disc's titles filled in where the device
    // reported no CD-TEXT, and the cover.
    CurrentTrack titledTrack() const { return m_refresh.titledTrack(); }
    // Told, from inside the status refresh, when the player has read a disc
    // newly found (true) and when it finds the disc gone (false). The
    // listener must not call back into the player: it queues what it does.
    void setDiscListener(std::function<void(bool present)> listener)
    {
        m_titles.setListener(std::move(listener));
    }
    const Scrub& scrub() const { return m_scrub; }
    const Pointer& pointer() const { return m_pointer; }

    int defaultLeft() const { return m_menuCommands.defaultLeft(); }
    int defaultTop() const { return m_menuCommands.defaultTop(); }

private:
    friend struct PlayerStateAccess;

    void openMenu();
    void runLeftClick(El el);
    // A stored setting, by its key's width; `fallback` stands for the key's own default.
    std::int32_t readSetting(const SettingKey& key, std::int32_t fallback);
    std::int32_t readSetting(const SettingKey& key) { return readSetting(key, key.fallback); }

    Channel& m_channel;
    SwitchableDevice* m_drives;
    Host& m_host;
    Preferences& m_prefs;
    Face m_face;
    PopupMenu m_menu;
    PlayerState m_state;
    // The disc's titles from outside the device: the track display's
    // tooltip and the menu's track items show them.
    DiscTitleStore m_titles;
    // The parts, each after those it uses.
    EndOfDiscWatch m_endOfDisc;
    StatusRefresh m_refresh;
    Navigation m_navigation;
    MenuCommands m_menuCommands;
    Transport m_transport;
    Positioning m_positioning;
    Scrub m_scrub;
    TrackEntry m_trackEntry;
    Pointer m_pointer;
    Keyboard m_keyboard;
};

}  // namespace tolvane
