#pragma once

#include "device/channel.h"
#include "player/popup_menu.h"
#include "player/preferences.h"
#include "player/face.h"
#include "player/host.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// The player's shared flags. Flags hold -1/0 or 1/0 as noted and count as
// set when not 0.
struct PlayerState {
    std::int16_t RepeatOn = 0;    // -1 on, 0 off
    std::int16_t DoorClosed = 0;  // -1: the next eject opens the door
    std::int16_t AtStart = 0;     // 1 while parked at the start of the disc
    std::int16_t Extended = 0;    // 1 extended layout, 0 compact
    std::int16_t OnTop = 0;       // the stored number; 1 means on top
    std::int16_t LastButton = 0;  // 1 left, 2 right
    std::int16_t EndTicks = 0;
    std::int16_t TargetTrack = 0;
    std::int16_t MenuTracks = 0;
    std::int16_t DragX = 0, DragY = 0;  // twips
    std::int16_t ScrubTicks = 0;
    std::string TrackText;
    std::string CmdArg;
    std::string helpFile;
};

// What the main window does: startup and shutdown, the once-a-second status
// refresh, and the commands. It acts on the face model and the popup menu
// model; the Qt window renders both and delivers events here.
class Player {
public:
    Player(Channel& channel, Host& host, Preferences& preferences, std::string programDir);

    // Startup from the settings to the first display. `arguments` is the
    // command line after the program's name, the player's own options taken
    // out. Returns false when the device could not be opened: the failure
    // message has been shown and the program must end without shutdown.
    bool startup(std::string_view arguments);
    // The close request: saves the settings and closes the device.
    void shutdown();

    // The status refresh: brings the face in line with the device.
    void refresh();
    // The layout switch, as the click of `plus` runs it (only for LastButton 1).
    void plus_Click();
    // Rebuilds the popup menu's track list from the device.
    void Get_Tracks();

    // A tick of one of the window's timers.
    void onTimer(TimerId id);

    // Pointer events on an element, or on the window background (El::Count).
    // Buttons: 1 left, 2 right, 4 middle; in a move, the set held. x and y
    // are twips from the element's own top-left corner. For one press and
    // release on an element the window delivers press, release, click.
    void pointerPress(El el, int button, double x, double y);
    void pointerRelease(El el, int button, double x, double y);
    void pointerMove(El el, int buttons, double x, double y);
    void pointerClick(El el);

    // The desktop moved the window (twips).
    void windowMoved(int left, int top)
    {
        m_face.left = left;
        m_face.top = top;
    }

    // The popup menu's commands: an item by name, or track element n.
    void menuCommand(std::string_view item);
    void menuTrack(int n);

    Face& face() { return m_face; }
    const Face& face() const { return m_face; }
    PopupMenu& menu() { return m_menu; }
    const PopupMenu& menu() const { return m_menu; }
    PlayerState& state() { return m_state; }
    const PlayerState& state() const { return m_state; }
    const DeviceStatus& device() const { return m_channel.status(); }

    // The default window position's left edge, twips.
    int defaultLeft() const;

    // The left-click commands of the transport and navigation buttons, and
    // the end-of-disc tick. pointerClick runs a command only for LastButton 1.
    void Play();
    void Stop();
    void Eject();
    void Previous();
    void Next();
    void Timer2_Tick();

private:
    void layoutSwitch();
    void playTrack(int n);
    void playFromStart();
    void displayAfterMenuPlay();
    void goToTargetTrack();
    void showPosition(bool keepSameTrack);
    void repeatToggle();
    void alwaysOnTopToggle();
    void dispatchLeftClick(El el);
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
    std::string m_programDir;
    Face m_face;
    PopupMenu m_menu;
    PlayerState m_state;
};

// Text helpers for the displays: the number pattern "00" (and "#00", which
// gives the same text for whole numbers), and 1-based character ranges.
std::string pattern00(long long n);
std::string mid(std::string_view text, std::size_t from1, std::size_t count);

}  // namespace tolvane
