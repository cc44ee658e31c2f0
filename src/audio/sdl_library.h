#pragma once

namespace tolvane {

class SharedLibrary;

// SDL, opened at the first play rather than linked: it and the sound
// libraries it links (PulseAudio, ALSA, Wayland, libdecor, gbm, the X
// extensions: thirty-odd objects) held up the window at exec. Its functions
// are forwarded by libsdl_functions.cpp; load() before the first call.
SharedLibrary& libsdl();

}  // namespace tolvane
