#pragma once

#include "drive/disc.h"

#include <map>
#include <string>

namespace tolvane {

// The codes a disc carries in its subchannel: the Media Catalog Number (its
// UPC/EAN barcode) and each track's ISRC. Empty where the disc has none.
struct DiscCodes {
    std::string catalogue;
    std::map<int, std::string> isrc;  // by track number
};

// The codes as the drive layer read them with the table of contents.
inline DiscCodes discCodesOf(const Disc& disc)
{
    DiscCodes codes{.catalogue = disc.catalog, .isrc = {}};
    for (const Track& track : disc.tracks)
        if (!track.isrc.empty())
            codes.isrc[track.number] = track.isrc;
    return codes;
}

}  // namespace tolvane
