#pragma once

// CD-TEXT as a disc carries it: packs of 18 bytes in up to eight language
// blocks, each block in its own character set. Read from a drive's READ TOC
// answer or a sheet's CDTEXTFILE.

#include "drive/disc.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct CdTextEntry {
    std::string title, performer;  // UTF-8
    std::string code;              // the disc's UPC/EAN, or a track's ISRC, as written
};

struct CdText {
    int language = 0;  // the block's language code (EBU Tech 3264): 0x09 English, 0x0A Spanish, ...
    // [0] the disc, [n] track n; empty entries where the block says nothing.
    std::vector<CdTextEntry> entries;
};

// The largest CD-TEXT read: eight full blocks of 256 packs.
inline constexpr std::size_t kMaxCdTextBytes = 8 * 256 * 18 + 4;

// The EBU language code of an ISO 639-1 code ("es", "en_GB", "ja"); 0 for
// one it does not know.
int cdTextLanguage(std::string_view iso639);

// Decodes the packs in `bytes`, which may start with the 4-byte header of a
// READ TOC answer or a .cdt file. Of several blocks the one in `language`
// (an ISO 639-1 code, as cdTextLanguage() reads it) is taken, else the
// first. Texts in ISO-8859-1, ASCII or MS-JIS come out as UTF-8. Nothing
// when the bytes hold no pack of text.
std::optional<CdText> decodeCdText(std::span<const std::uint8_t> bytes, std::string_view language);

// Fills the disc's empty titles, catalogue number and ISRCs from `text`.
void fillFromCdText(Disc& disc, const CdText& text);

}  // namespace tolvane
