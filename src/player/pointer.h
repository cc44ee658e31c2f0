#pragma once

#include "player/face.h"
#include "player/player_state.h"

namespace tolvane {

// Pointer handling on the face: which button the last press or release
// used, the pressed and released looks, dragging the window by its passive
// areas, and what a click asks for. It runs no command itself: it says what
// the event asks, and the player routes it.
class Pointer {
public:
    enum class Action { None, ScrubPress, ScrubRelease, LeftClick, OpenMenu };

    Pointer(Face& face, PlayerState& state) : m_face(face), m_state(state) {}

    // x and y are twips from the element's own top-left corner; El::Count
    // is the window background. `holdingScrub`: the element's scrub timer
    // runs, so its release must end the hold even on a disabled button.
    Action press(El el, MouseButton button, double x, double y);
    Action release(El el, MouseButton button, bool holdingScrub);
    // `held` is the set of buttons held.
    void move(El el, unsigned held, double x, double y);
    Action click(El el) const;

    int dragX() const { return m_dragX; }  // twips: where a drag took hold of the window
    int dragY() const { return m_dragY; }

private:
    Face& m_face;
    PlayerState& m_state;
    int m_dragX = 0, m_dragY = 0;
};

}  // namespace tolvane
