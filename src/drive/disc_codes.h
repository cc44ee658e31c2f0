#pragma once

// The codes that name a disc and its recordings: the catalogue number
// (Media Catalog Number, a UPC/EAN barcode), the ISRCs, and the disc id
// MusicBrainz knows the disc by.

#include "drive/disc.h"

#include <string>
#include <string_view>

namespace tolvane {

// The 13 digits of a catalogue number written as `text` (a 12-digit UPC
// gains its leading 0), or empty when it is none: drives report a disc
// without one as all zeros.
std::string catalogNumber(std::string_view text);

// The 12 characters of an ISRC written as `text` ("US-RC1-76-07839" or
// "usrc17607839": country, registrant, year, number), upper case, or empty
// when it is none.
std::string isrcCode(std::string_view text);

// The disc's MusicBrainz disc id, 28 characters, worked out from its track
// table as the database does: the tracks up to the last audio one, the
// lead-out where that one ends. Empty for a disc without audio.
std::string musicBrainzDiscId(const Disc& disc);

}  // namespace tolvane
