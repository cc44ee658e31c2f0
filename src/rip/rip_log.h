#pragma once

#include "rip/rip.h"

#include <optional>
#include <string>

namespace tolvane {

// What the log says besides the tracks.
struct RipLogHeader {
    std::string program;      // "tolvane-rip 0.1.0"
    std::string device;
    std::string drive;        // "VENDOR MODEL", or empty for an image
    int readOffset = 0;       // samples
    std::string offsetSource; // where the offset came from
    std::optional<AccurateRipId> accurateRipId;
    std::string database;     // what the database said of the disc as a whole
    std::string unverified;   // why the tracks were not verified; empty when they were
};

// The rip's log: the disc, the drive and its offset, and for every track its
// file, where it lies, how often its sectors were read, which could not be
// read exactly, its checksums and what the database says of it.
std::string ripLogText(const RipLogHeader& header, const RipDisc& what, const RipResult& result);

// One track's line of the report: "accurate (confidence 5)", "not accurate",
// "not in the database", with the sectors that could not be read exactly.
std::string trackReport(const RippedTrack& track, const std::string& unverified);

}  // namespace tolvane
