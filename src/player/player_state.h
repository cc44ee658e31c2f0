#pragma once

// The flags the player's parts share: what more than one part reads or
// writes. Each part keeps its own state apart from these.

#include <cstdint>
#include <string>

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
    // As far as the player knows: the next eject opens the door. Eject turns
    // it over; a refresh that finds a disc sets it.
    bool doorClosed = false;
    // The button of the last press or release; clicks act on Left and open
    // the menu on Right. Keys set Left before they run a command.
    MouseButton lastButton = MouseButton::None;
    // The current track as the refresh found it, or the track a scrub has
    // run to; read by its numeric value. Whatever a command writes here
    // during a hold becomes the scrub's track from its next tick.
    std::string trackText;
};

}  // namespace tolvane
