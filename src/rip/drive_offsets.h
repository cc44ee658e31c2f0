#pragma once

// The drive's read offset: how many samples early (positive) or late
// (negative) a drive delivers what it is asked for, so that the sample a
// rip wants at position p is read at p + offset. Found by the drive's
// vendor and model (its INQUIRY answer) in AccurateRip's list of drive
// offsets, DriveOffsets.bin: records of 69 bytes, each a little-endian
// 16-bit offset, then the drive's name as "VENDOR - MODEL" in 32 bytes
// padded with NULs, then what the list knows of its submissions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tolvane {

struct DriveIdentity {
    std::string vendor;  // INQUIRY's 8 bytes, blanks trimmed
    std::string model;   // its 16 bytes, blanks trimmed
};

// What the drive at `path` says it is, or nothing when it does not answer
// an INQUIRY (an image, or no drive).
std::optional<DriveIdentity> inquireDrive(const std::string& path);

// The largest offset taken from the list: beyond five sectors the first and
// last tracks' checksums could no longer cover the disc.
inline constexpr int kMaxReadOffset = 5 * 588;

// The offset the list gives the drive, or nothing when the list does not
// name it or gives an offset out of range. Names compare without letter
// case, with runs of blanks as one.
std::optional<int> findDriveOffset(std::span<const std::uint8_t> list, const DriveIdentity& drive);

}  // namespace tolvane
