#pragma once

namespace tolvane {

// Lets screen readers see the painted face: the main window becomes a frame
// named "Tolvane" whose children are its buttons (push buttons named by what
// they do, the two switches check boxes; pressed by an assistive tool's
// action as by a click, focused as the keyboard's focus moves), the track
// display and the time (labels that read what they show) and the state light
// (named by the state). Every change of a name or state is announced. Call
// before the first window exists; more calls change nothing.
void installFaceAccessibility();

}  // namespace tolvane
