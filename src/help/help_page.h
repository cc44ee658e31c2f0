#pragma once

#include <QUrl>

namespace tolvane {

// The help page compiled into the program, so that it opens the same way
// from a build tree and from an installed copy. Any viewer of it must stay
// on this page: it has no links but those to its own sections.
QUrl helpPageUrl();

}  // namespace tolvane
