#pragma once

// A button's look follows its state: enabled or disabled, pressed or
// released, and for the play, repeat and layout buttons which of their two
// faces they show. Every picture a button takes is chosen here.

#include "player/face.h"

namespace tolvane {

// Enables or disables `el` and gives it the picture of that state.
// Also what the desktop is told the user can do with it.
void setEnabled(Face& face, El el, bool enabled);
// Gives `el` the picture of the state it is in.
void showState(Face& face, El el);
// The play button as play or as pause, by its enabled state.
void showPlayButton(Face& face, bool showsPause);
void showRepeat(Face& face, bool on);
void showLayoutSwitch(Face& face, bool extended);
// The pressed picture of the face the button shows, and the released one
// of the face its pressed picture belongs to.
void showPressed(Face& face, El el);
void showReleased(Face& face, El el);

}  // namespace tolvane
