#pragma once

#include <string>

namespace tolvane {

// Tries the X display `name` as the toolkit would (libxcb, its own
// authorisation from XAUTHORITY) and closes it again. Empty when it opens;
// otherwise why not, in a few words: the server's own reason where it gave
// one. Opens libxcb only when called. libxcb writes a refusal's reason to
// stderr itself: this takes it from there for the answer, so call it
// before any other thread writes to stderr.
std::string x11DisplayFailure(const std::string& name);

}  // namespace tolvane
