#pragma once

#include "drive/playback_engine.h"
#include "player/disc_titles.h"
#include "rip/accuraterip.h"
#include "rip/disc_codes.h"
#include "rip/progress.h"
#include "rip/secure_reader.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvane {

// Number 0 is the hidden track before track 1.
inline constexpr int kHiddenTrackNumber = 0;

// What is known of the disc besides its sectors.
struct RipDisc {
    Disc disc;
    DiscTitles titles;     // [0] is track 1; may be empty
    DiscCodes codes;
    std::string musicBrainzDiscId;   // empty: unknown
    std::string musicBrainzReleaseId;
    std::vector<std::uint8_t> cover;  // a JPEG or PNG, or nothing
    int coverWidth = 0, coverHeight = 0;  // pixels
};

struct RipOptions {
    std::string directory = ".";
    std::optional<std::set<int>> tracks;  // the tracks asked for; none: every audio track
    SecureReadOptions reading;
    RipProgress* progress = nullptr;
};

struct RippedTrack {
    int number = 0;
    Frame start = 0;   // frames, absolute
    Frame length = 0;  // frames
    std::string file;  // its name in the directory; empty when it was not written
    std::string error; // why the file could not be written
    TrackChecksums checksums;
    bool checksummed = false;  // a track of the AccurateRip disc (not the hidden one)
    // Its entry in the database's blocks: its place on the disc, data tracks
    // counted, as the database lists a mixed-mode disc's data track first.
    std::size_t databaseIndex = 0;
    std::vector<Frame> unreadable;  // drive sectors no two reads agreed on
    std::int64_t rereadSectors = 0;
    std::int64_t sectorReads = 0;
    double seconds = 0;  // reading and writing it took
    std::optional<TrackVerdict> verdict;

    bool exact() const { return unreadable.empty() && error.empty() && !file.empty(); }
};

struct RipResult {
    std::vector<RippedTrack> tracks;
    bool hiddenSilent = false;  // a hidden track that held only silence, not written
    ReadStats stats;
    std::string cueSheet;  // its name, empty when not written
};

// The tracks asked for, or why a list cannot be: "1,3,5-7", 0 for the
// hidden track.
std::optional<std::set<int>> parseTrackList(const std::string& text, std::string& why);

// Reads every track asked for from `source` (open, holding `what.disc`)
// securely, writes it as FLAC with its tags and works out its AccurateRip
// checksums; then writes the cue sheet of the files written.
RipResult ripDisc(SectorSource& source, const RipDisc& what, const RipOptions& options);

// The tracks' verdicts from the database's answer (no blocks: not in it).
void verifyRip(RipResult& result, const std::vector<AccurateRipSubmission>& submissions);

// The cue sheet of the files written: the disc's titles, catalogue number,
// each track's file, title, performer and ISRC. A hidden track's file is
// track 1's INDEX 00.
std::string cueSheetText(const RipDisc& what, const RipResult& result);

// The Vorbis comments of one track.
std::vector<std::pair<std::string, std::string>> trackComments(const RipDisc& what, int number);

}  // namespace tolvane
