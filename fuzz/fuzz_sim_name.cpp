// The simulated disc description on any text. A description it accepts
// must make a drive that opens and gives a table the track check accepts.

#include "drive/drive_error.h"
#include "drive/drive_sim.h"
#include "drive/track_table.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tolvane;
    std::string why;
    auto config = parseSimName({reinterpret_cast<const char*>(data), size}, why);
    if (!config) {
        if (why.empty())
            std::abort();
        return 0;
    }
    ManualClock clock;
    SimDrive drive(*config, clock.clock());
    DriveFailure failure;
    if (!drive.open(failure))
        return 0;
    Disc disc;
    if (config->failures == 0 && !config->tracks.empty() && drive.disc(disc)) {
        std::vector<TrackTableEntry> table;
        for (const Track& t : disc.tracks)
            table.push_back({t.number, t.start, t.length, t.audio});
        if (checkTrackTable(table))
            std::abort();
    }
    drive.close();
    return 0;
}
