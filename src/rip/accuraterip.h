#pragma once

// AccurateRip: the disc's identity in the database, the track checksums it
// keeps (v1 and v2), and the reading of its answer. The database is asked
// for one file per disc, dBAR-NNN-ID1-ID2-CDDB.bin, which holds one block
// per pressing: the track count, the three ids, and for every track a
// confidence (how many rips agreed), a checksum and the checksum of the
// 450th sector used to find offsets. Its numbers are little-endian.

#include "drive/disc.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tolvane {

struct AccurateRipId {
    int audioTracks = 0;
    std::uint32_t id1 = 0;     // the audio tracks' starts and the lead-out, summed
    std::uint32_t id2 = 0;     // each start times its position among the audio tracks, summed
    std::uint32_t cddbId = 0;  // the freedb id of the whole disc, data tracks included

    // "dBAR-NNN-XXXXXXXX-XXXXXXXX-XXXXXXXX.bin" under three folders named by
    // id1's last three hex digits, last first: "f/e/d/dBAR-...".
    std::string path() const;
    // "NNN-XXXXXXXX-XXXXXXXX-XXXXXXXX", as the log names the disc.
    std::string text() const;
};

// The ids of a disc with at least one audio track. Starts count from LBA 0
// (00:02:00). Data tracks are left out of the sums, but the lead-out is the
// disc's own, after any data session, as the database's own ripper counts
// an enhanced CD; the freedb id counts every track.
std::optional<AccurateRipId> accurateRipIdFor(const Disc& disc);

struct TrackChecksums {
    std::uint32_t v1 = 0;
    std::uint32_t v2 = 0;
};

// The checksums of one track, fed its samples in order. On the disc's first
// audio track the first five sectors but one sample are left out, on its
// last the last five sectors: the part a drive's read offset could shift
// out of reach.
class TrackChecksum {
public:
    // `samples`: the track's length in stereo samples.
    TrackChecksum(std::int64_t samples, bool firstTrack, bool lastTrack);
    // Interleaved 16-bit little-endian stereo, whole samples.
    void add(std::span<const std::uint8_t> pcm);
    TrackChecksums result() const { return {m_v1, m_v2}; }

private:
    std::int64_t m_position = 0;  // samples fed so far
    std::int64_t m_from = 0, m_to = 0;  // the counted samples, 1-based, both included
    std::uint32_t m_v1 = 0, m_v2 = 0;
};

struct AccurateRipTrackEntry {
    int confidence = 0;
    std::uint32_t checksum = 0;  // v1 or v2: the file does not say which
};
// One pressing's block: one entry per audio track.
using AccurateRipSubmission = std::vector<AccurateRipTrackEntry>;

// The blocks of a dBAR file for the disc `id`, or nothing when the file is
// not one: cut short, empty, or a block for another disc.
std::optional<std::vector<AccurateRipSubmission>> readAccurateRipFile(std::span<const std::uint8_t> bytes,
                                                                     const AccurateRipId& id);

struct TrackVerdict {
    enum class Kind { Accurate, NotAccurate, NotInDatabase };
    Kind kind = Kind::NotInDatabase;
    int confidence = 0;  // for Accurate: the most rips any matching block agrees with
    bool v2 = false;     // for Accurate: the v2 checksum matched
};
// The track at `index` among the disc's tracks (0 for the first) against
// the database's blocks;
// no blocks: the disc is not in the database. An entry of confidence 0 is
// a track the database holds nothing for.
TrackVerdict verifyTrack(const std::vector<AccurateRipSubmission>& submissions, std::size_t index,
                         const TrackChecksums& sums);
// "accurate (confidence N)", "not accurate", "not in the database".
std::string verdictText(const TrackVerdict& verdict);

}  // namespace tolvane
