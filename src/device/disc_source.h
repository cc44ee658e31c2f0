#pragma once

#include "drive/disc.h"

namespace tolvane {

// The disc in the drive the device plays now, for those who read its whole
// table (the title lookup) rather than ask the device command by command.
class DiscSource {
public:
    virtual ~DiscSource() = default;
    // False when there is no drive or no disc in it.
    virtual bool currentDisc(Disc& out) = 0;
};

}  // namespace tolvane
