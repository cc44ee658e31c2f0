#pragma once

#include "device/channel.h"
#include "player/face.h"
#include "player/host.h"
#include "player/popup_menu.h"
#include "player/preferences.h"
#include "player/settings_keys.h"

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
    // The current track as the refresh found it, or the track a scrub has
    // run to; read by its numeric value.
    std::string trackText;
    // The digits of a pending typed entry. Kept apart from trackText, which
    // a refresh run by a command key would otherwise replace before the
    // entry's timer commits it.
    std::string typedTrack;
    // Ticks of the scrub hold under way; counting stops at the schedule's
    // last step.
    int scrubTicks = 0;
};

// The track the status refresh last found, with the CD-TEXT of it and of its
// disc: read from the device only when the track or the disc changes.
struct CurrentTrack {
    int number = 0;  // 0: no disc, or no track the device named
    std::int64_t lengthMs = 0;
    std::string title, performer;  // empty: the disc has no CD-TEXT
    std::string discTitle, discPerformer;
};

// A place on the disc as a track and the time into it.
struct TrackTime {
    int track = 0;
    std::int64_t ms = 0;
};

// What the main window does: startup and shutdown, the once-a-second status
// refresh, and the commands. It acts on the face model and the popup menu
// model; the Qt window renders both and delivers events here.
class Player {
public:
    Player(Channel& channel, Host& host, Preferences& preferences);

    // Startup from the settings to the first display; `playWhenStopped`
    // starts a disc found stopped (the "-play" switch). Returns false when the device could not be opened: the failure
    // message has been shown and the program must end without shutdown.
    bool startup(bool playWhenStopped);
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

    // One character typed on the window: a digit of a track number, or the
    // key of a command ("." next, "," previous, "p" play or pause, "s" stop,
    // "e" eject). Matched exactly: "P" does nothing.
    void keyTyped(char32_t c);
    // F1, whatever the modifiers: the help page.
    void helpKey();
    // Remote controls (the desktop's media keys): play and pause apart, each
    // the play button's command, run only when it does what it says.
    void playUnlessPlaying();
    void pauseIfPlaying();
    // Where the disc stands, read from the device; nothing when it cannot say.
    std::optional<TrackTime> whereInTrack();
    // Goes to a time into a track (its number as the device is asked for it:
    // "02" as the display shows it, or "2"): plays on from there when the
    // disc plays, else stays paused there; then refreshes. The scrub release
    // and the desktop's seek requests land through it.
    void goToTrackTime(std::string_view track, std::int64_t msIntoTrack);
    // Moves by `offsetMs` within the current track: before its start to its
    // start, past its end on to the next track as Next does. Returns where
    // it went within the track; nothing when it went on to the next track
    // or the device could not say where the disc stands.
    std::optional<TrackTime> seekBy(std::int64_t offsetMs);

    Face& face() { return m_face; }
    const Face& face() const { return m_face; }
    const PopupMenu& menu() const { return m_menu; }
    PlayerState& state() { return m_state; }
    const PlayerState& state() const { return m_state; }
    const DeviceStatus& device() const { return m_channel.status(); }
    const CurrentTrack& currentTrack() const { return m_current; }

    // The default window position, twips: 250 pixels left of the primary
    // screen's right edge, at its top.
    int defaultLeft() const;
    int defaultTop() const;

private:
    void setLayout(Layout layout);
    void setRepeat(bool on);
    void toggleAlwaysOnTop();
    void playTrack(int n);
    void playFromStart();
    void displayAfterMenuPlay();
    void goToTrack(int track);
    bool isDataTrack(int track);
    void showPosition(bool keepSameTrack);
    void openMenu();
    void runLeftClick(El el);
    void showNoDisc();
    void endOfDiscCheck();
    void setButton(El el, bool enabled, Pic picture);
    void followTrack();
    void forgetTrack();
    void setPicture(El el, Pic picture) { m_face[el].picture = picture; }
    bool enabled(El el) const { return m_face[el].enabled; }
    void startTimer(TimerId id) { m_face.startTimer(id); }
    void stopTimer(TimerId id) { m_face.stopTimer(id); }
    bool running(TimerId id) const { return m_face.timer(id).running; }

    // A stored setting, by its key's width; `fallback` stands for the key's own default.
    std::int32_t readSetting(const SettingKey& key, std::int32_t fallback);
    std::int32_t readSetting(const SettingKey& key) { return readSetting(key, key.fallback); }

    // Typed track entry.
    void typeDigit(char digit);
    void commitTrackEntry();

    // Scrubbing: the press, each tick and the release of the rewind and
    // fast-forward buttons, and the display steps they share.
    void scrubPress(El el);
    void scrubRelease(El el);
    void fastForwardTick();
    void rewindTick();
    void stepForward();
    void stepBack();
    void showTrackEnd(int track);
    long long shownMs() const;
    void countScrubTick(TimerId timer);

    Channel& m_channel;
    Host& m_host;
    Preferences& m_prefs;
    Face m_face;
    PopupMenu m_menu;
    PlayerState m_state;
    CurrentTrack m_current;
    bool m_discTextRead = false;
    // A stored always-on-top number other than 0 and 1: off at startup, yet
    // on for the menu's toggle, and written back as read until toggled.
    std::optional<int> m_oddTopMost;
    // The track count the rewind press asked for; its ticks go by it.
    int m_rewindTrackCount = 0;
};

// "00": at least two digits, as the displays show numbers.
std::string twoDigits(long long n);

}  // namespace tolvane
