#pragma once

#include "drive/playback_engine.h"

#include <cstdint>
#include <vector>

namespace tolvane {

struct SecureReadOptions {
    int readOffset = 0;  // samples: what the disc holds at p is read at p + readOffset
    // Reads of one sector, the first two included, before it counts as
    // unreadable when no two of them agree.
    int maxReads = 10;
    int sectorsPerRequest = 26;  // a request of about 60 kB, as drives answer quickly
};

// What reading cost and found, summed over every read() call.
struct ReadStats {
    std::int64_t requests = 0;      // requests sent to the drive
    std::int64_t sectorReads = 0;   // sectors delivered or refused, rereads included
    std::int64_t rereadSectors = 0; // sectors whose first two reads did not agree
    std::vector<Frame> unreadable;  // drive sectors no two reads agreed on, in order
};

// Reads audio as the disc holds it, every sector at least twice: each region
// is read in two halves, in turn, twice over (first, second, first, second),
// so that between a sector's two reads the drive has read the other half and
// a cache smaller than that holds nothing of it; a sector whose two reads
// differ, or that one of them could not read, is read on its own until two
// reads agree, up to SecureReadOptions::maxReads. The read offset is
// corrected in samples; what lies before LBA 0 or from the lead-out on is
// never asked of the drive and reads as silence.
class SecureReader {
public:
    // `leadOut`: frames, absolute; the drive reads nothing from there on.
    SecureReader(SectorSource& source, Frame leadOut, SecureReadOptions options);

    // The audio of `count` sectors from the absolute frame `first` into
    // `out` (count * kBytesPerSector bytes). A sector that could not be read
    // exactly is added to stats().unreadable and returns false; its bytes are
    // the last read of it, or silence.
    bool read(Frame first, int count, std::uint8_t* out);

    const ReadStats& stats() const { return m_stats; }

private:
    // Drive sectors [first, first + count) into out, each read twice.
    bool readDrive(Frame first, int count, std::uint8_t* out);
    void readPass(Frame first, int count, std::uint8_t* out, std::vector<bool>& ok);
    bool settle(Frame sector, std::vector<std::vector<std::uint8_t>> reads, std::uint8_t* out);

    SectorSource& m_source;
    Frame m_leadOut;
    SecureReadOptions m_options;
    ReadStats m_stats;
};

}  // namespace tolvane
