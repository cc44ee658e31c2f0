// AccurateRip's answers on any input: the disc's dBAR file, read for the
// disc its first header names (so that the fuzzer gets past the header), and
// the list of drive offsets. What comes out holds: one entry per track in
// every block, verdicts for any track, an offset within range.

#include "rip/accuraterip.h"
#include "rip/drive_offsets.h"

#include <cstdint>
#include <cstdlib>
#include <span>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    AccurateRipId id;
    if (size >= 13) {
        auto le32 = [&](std::size_t at) {
            return std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 | std::uint32_t{data[at + 2]} << 16 |
                   std::uint32_t{data[at + 3]} << 24;
        };
        id = {data[0], le32(1), le32(5), le32(9)};
    }
    if (const auto blocks = readAccurateRipFile(bytes, id)) {
        for (const AccurateRipSubmission& block : *blocks)
            if (block.size() != static_cast<std::size_t>(id.audioTracks))
                std::abort();
        for (std::size_t t = 0; t <= static_cast<std::size_t>(id.audioTracks); ++t) {
            const TrackVerdict v = verifyTrack(*blocks, t, {0x12345678u, 0x9abcdef0u});
            if (verdictText(v).empty())
                std::abort();
        }
    }
    for (const DriveIdentity& drive : {DriveIdentity{"TOLVANE", "EMULATED CD-ROM"}, DriveIdentity{"", "CD-ROM X"}}) {
        const auto offset = findDriveOffset(bytes, drive);
        if (offset && (*offset < -kMaxReadOffset || *offset > kMaxReadOffset))
            std::abort();
    }
    return 0;
}
