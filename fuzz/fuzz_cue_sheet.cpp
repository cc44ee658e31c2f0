// The cue-sheet reader on any text. A sheet it accepts must hold everything
// the image drive relies on; anything else is a finding.
//
// libcue leaks a little on some malformed input, so this target runs with
// -detect_leaks=0 (fuzz/run passes it).

#include "drive/cue_sheet.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tolvane;
    std::string why;
    const auto sheet = parseCueSheet({reinterpret_cast<const char*>(data), size}, why);
    if (!sheet) {
        if (why.empty() || why.find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    if (sheet->tracks.empty() || sheet->tracks.size() > 99 || sheet->files.empty())
        std::abort();
    int number = sheet->tracks.front().number - 1;
    for (const CueTrack& t : sheet->tracks) {
        if (t.number != ++number || t.number > 99)
            std::abort();
        if (t.file >= sheet->files.size() || t.pregapFile >= sheet->files.size())
            std::abort();
        if (t.start < 0 || (t.end && *t.end <= t.start) || t.pregap < 0 || t.postgap < 0)
            std::abort();
        if (t.pregapStart && t.pregapFile == t.file && *t.pregapStart >= t.start)
            std::abort();
    }
    return 0;
}
