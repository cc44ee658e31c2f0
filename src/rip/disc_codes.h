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

// The codes as the drive layer read them with the table of contents. The
// drive layer does not read them yet, so every disc has none for now.
inline DiscCodes discCodesOf(const Disc& disc)
{
    (void)disc;
    return {};
}

}  // namespace tolvane
