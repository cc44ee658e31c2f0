#include "drive/drive.h"

namespace tolvane {

Frame audioRunEnd(const Disc& disc, Frame at)
{
    Frame end = at;
    bool inRun = false;
    for (const Track& t : disc.tracks) {
        if (!inRun && t.audio && t.start <= at && at <= t.end())
            inRun = true;
        if (inRun) {
            // A gap (an enhanced CD's session change) ends the run as a data track does.
            if (!t.audio || (end > at && t.start != end))
                break;
            end = t.end();
        }
    }
    return end;
}

}  // namespace tolvane
