#pragma once

#include "device/channel.h"
#include "player/face.h"
#include "player/host.h"
#include "player/popup_menu.h"
#include "player/preferences.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

enum class Layout : std::uint8_t { Compact, Extended };

// The button of a pointer press or release; as a set of held buttons, the
// values or-ed together.
enum class MouseButton : std::uint8_t { None = 0, Left = 1, Right = 2, Middle = 4 };

struct PlayerState {
    bool repeat = false;
    Layout layout = Layout::Compact;
    bool onTop = false;
    // Stopped by the player at the start of the disc: the displays show the
    // disc's track count and length, and play starts from the beginning.
    bool parkedAtStart = false;
    // As far as the player knows: the next eject opens the door.
    bool doorClosed = false;
    // The button of the last press or release; clicks act on Left and open
    // the menu on Right.
    MouseButton lastButton = MouseButton::None;
    int endOfDiscTicks = 0;
    int dragX = 0, dragY = 0;  // twips: where a drag took hold of the window
};

// What the main window does: startup and shutdown, the once-a-second status
// refresh, and the commands. It acts on the face model and the popup menu
// model; the Qt window renders both and delivers events here.
class Player {
public:
    Player(Channel& channel, Host& host, Preferences& preferences);

    // Startup from the settings to the first display. `arguments` is the
    // command line after the program's name, the player's own options taken
    // out. Returns false when the device could not be opened: the failure
    // message has been shown and the program must end without shutdown.
    bool startup(std::string_view arguments);
    // The close request: saves the settings and closes the device.
    void shutdown();

    // The status refresh: brings the face in line with the device.
    void refresh();
    // Switches between the compact and the extended layout.
    void toggleLayout();
    // Rebuilds the popup menu's track list from the device.
    void rebuildTrackMenu();

    // A tick of one of the window's timers.
    void onTimer(TimerId id);

    // Pointer events on an element, or on the window background (El::Count).
    // In a move, `held` is the set of buttons held. x and y are twips from
    // the element's own top-left corner. For one press and release on an
    // element the window delivers press, release, click.
    void pointerPress(El el, MouseButton button, double x, double y);
    void pointerRelease(El el, MouseButton button, double x, double y);
    void pointerMove(El el, unsigned held, double x, double y);
    void pointerClick(El el);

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
    void play();
    void stop();
    void eject();
    void previous();
    void next();
    void endOfDiscTick();

    Face& face() { return m_face; }
    const Face& face() const { return m_face; }
    const PopupMenu& menu() const { return m_menu; }
    PlayerState& state() { return m_state; }
    const PlayerState& state() const { return m_state; }
    const DeviceStatus& device() const { return m_channel.status(); }

    // The default window position's left edge, twips.
    int defaultLeft() const;

private:
    void setLayout(Layout layout);
    void setRepeat(bool on);
    void toggleAlwaysOnTop();
    void playTrack(int n);
    void playFromStart();
    void displayAfterMenuPlay();
    void goToTrack(int track);
    void showPosition(bool keepSameTrack);
    void openMenu();
    void runLeftClick(El el);
    void showNoDisc();
    void endOfDiscCheck();
    void setButton(El el, bool enabled, Pic picture);
    void setPicture(El el, Pic picture) { m_face[el].picture = picture; }
    bool enabled(El el) const { return m_face[el].enabled; }
    void startTimer(TimerId id) { m_face.timer(id).running = true; }
    void stopTimer(TimerId id) { m_face.timer(id).running = false; }

    Channel& m_channel;
    Host& m_host;
    Preferences& m_prefs;
    Face m_face;
    PopupMenu m_menu;
    PlayerState m_state;
    // A stored always-on-top number other than 0 and 1: off at startup, yet
    // on for the menu's toggle, and written back as read until toggled.
    std::optional<int> m_oddTopMost;
};

// "00": at least two digits, as the displays show numbers.
std::string twoDigits(long long n);

}  // namespace tolvane
