#pragma once

// The main window's face as the player logic sees it: which stored picture
// each element shows, whether it is enabled, what the labels say, where the
// window stands and which timers run. The Qt window renders this and only
// this, so the logic runs and is tested without a display.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// Every stored picture. Buttons show one of these sources by identity: the
// repeat button, for one, asks whether it shows `reptrue` itself.
enum class Pic : std::uint8_t {
    prevarr, prevab, prevdis,
    nextarr, nextab, nextdis,
    playarr, playab, playdis,
    pausearr, pausedis,
    stoparr, stopab, stopdis,
    ejectarr, ejectab, ejectdis,
    rewarr, rewab, rewdis,
    ffwdarr, ffwdab, ffwddis,
    plusarr, plusab,
    menosarr, menosab,
    restarr, restab,
    quitarr, quitab,
    reptrue, rep1ab,
    repfalse, rep0ab,
    IndNoCD, IndStop, IndPause, IndPlay,
    fondochico, fondogrande,
    cdicon,
    Count
};
inline constexpr std::size_t kPicCount = static_cast<std::size_t>(Pic::Count);

// The stored name of a picture, as the skin files call it.
std::string_view picName(Pic pic);

// The elements of the face; elSpec() gives each its design name.
enum class El : std::uint8_t {
    Previous, Next, Play, Stop, Eject, Track, LayoutSwitch, Minimize, Close,  // top row
    Rewind, FastForward, Indicator, Minutes, Colon, Seconds, Repeat,          // lower row
    Count
};
inline constexpr std::size_t kElCount = static_cast<std::size_t>(El::Count);

enum class ElKind : std::uint8_t { ImageButton, Label, Indicator };
enum class Align : std::uint8_t { Left, Center, Right };

// Design-time layout of one element. Places and sizes are in twips.
struct ElSpec {
    El id;
    std::string_view name;
    ElKind kind;
    int left, top, width, height;  // twips
    Pic picture;                   // design picture (image buttons, indicator)
    std::string_view text;         // design caption (labels)
    Align align;
};
const ElSpec& elSpec(El el);

// The window's timers, one for each part of the player that keeps time;
// each part sets its own interval and alone starts and stops it.
enum class TimerId : std::uint8_t {
    StatusRefresh,  // StatusRefresh: once a second, from the start
    TrackEntry,     // TrackEntry: ends a typed track number
    EndOfDisc,      // EndOfDiscWatch: the seconds after the end of the disc came near
    ScrubForward,   // Scrub: the fast-forward steps while the button is held
    ScrubBack,      // Scrub: the rewind steps while the button is held
    Count
};
inline constexpr std::size_t kTimerCount = static_cast<std::size_t>(TimerId::Count);

struct TimerState {
    int interval = 0;  // ms
    bool running = false;
    // Counts the starts of a stopped timer and the changes of its interval:
    // each begins a new countdown, even when the player stopped and started
    // the timer within one handler and the window never saw it stopped.
    unsigned countdowns = 0;
};

struct Element {
    Pic picture = Pic::Count;  // Count for labels
    bool enabled = true;
    std::string caption;
    std::string toolTip = {};  // shown on hovering; empty: none
    // What the user can do with the button, for the desktop (MPRIS, a
    // screen reader): as `enabled`, but held through a passing mode, a seek
    // or a spin-up, that greys its picture for a moment.
    bool usable = true;
};

inline constexpr int kWindowWidth = 2740;     // twips
inline constexpr int kCompactHeight = 340;    // twips
inline constexpr int kExtendedHeight = 640;   // twips

struct Face {
    Face();  // the design state

    std::array<Element, kElCount> elements;
    Pic background = Pic::fondogrande;
    int left = 0, top = 0;                   // twips
    int width = kWindowWidth, height = kExtendedHeight;  // twips
    bool visible = false;
    bool onTop = false;
    std::array<TimerState, kTimerCount> timers;

    Element& operator[](El el) { return elements[static_cast<std::size_t>(el)]; }
    const Element& operator[](El el) const { return elements[static_cast<std::size_t>(el)]; }
    TimerState& timer(TimerId id) { return timers[static_cast<std::size_t>(id)]; }
    const TimerState& timer(TimerId id) const { return timers[static_cast<std::size_t>(id)]; }
    // As the toolkit's timers behave: starting a running timer changes
    // nothing; a new interval restarts the countdown.
    void startTimer(TimerId id);
    void stopTimer(TimerId id) { timer(id).running = false; }
    void setTimerInterval(TimerId id, int ms);
};

}  // namespace tolvane
