// The CD-TEXT decoder on any bytes, as a drive or a .cdt file may hand them
// over. The first byte picks the language asked for; what comes out must
// be UTF-8 and fill a disc without harm.

#include "drive/cd_text.h"
#include "drive/text_encoding.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tolvane;
    if (size < 1)
        return 0;
    static const char* const kLanguages[] = {"", "en", "es", "ja", "fr_FR.UTF-8"};
    const char* language = kLanguages[data[0] % std::size(kLanguages)];
    const auto text = decodeCdText(std::span(data + 1, size - 1), language);
    if (!text)
        return 0;
    for (const CdTextEntry& entry : text->entries)
        if (!isUtf8(entry.title) || !isUtf8(entry.performer) || !isUtf8(entry.code))
            std::abort();
    Disc disc;
    for (int n = 1; n <= 3; ++n) {
        Track track;
        track.number = n;
        disc.tracks.push_back(track);
    }
    fillFromCdText(disc, *text);
    return 0;
}
