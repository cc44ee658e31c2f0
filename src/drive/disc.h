#pragma once

// The disc: its sectors, mode words and the track lookups every drive and
// the command layer share; its time arithmetic is disc_time.h. The
// constants are header-only, so the demo-disc generator, which is built
// before the libraries, uses them too.

#include "audio/pcm.h"
#include "drive/disc_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

inline constexpr int kSamplesPerSector = kSampleRate / kFramesPerSecond;    // 588
inline constexpr int kBytesPerSector = kSamplesPerSector * kBytesPerSample;  // 2352

enum class DriveMode { Stopped, Playing, Seeking, Paused, Open, NotReady };

// The device's own words for the modes ("playing", "not ready", ...).
std::string_view modeWord(DriveMode mode);
// The mode a word names; also "notready", which needs no blank in a device name.
std::optional<DriveMode> modeFromWord(std::string_view word);

struct Track {
    int number = 0;      // as the disc numbers it, 1 for the first track
    Frame start = 0;     // frames, absolute
    Frame length = 0;    // frames
    bool audio = true;
    std::string title;   // CD-TEXT, empty when the disc has none
    std::string performer;
    std::string isrc;    // 12 characters, empty when the disc names none
    bool preEmphasis = false;  // mastered with the 50/15 us pre-emphasis

    Frame end() const { return start + length; }
};

struct Disc {
    std::vector<Track> tracks;  // in disc order
    // Audio before the first track's first index (a hidden first track), as
    // track 0 from the end of the lead-in; not counted among the tracks.
    std::optional<Track> hidden;
    std::string title;          // CD-TEXT
    std::string performer;
    std::string catalog;        // the catalogue number (UPC/EAN), 13 digits; empty: none
};

// Less audio than this before the first track is a pregap that merely starts
// late, not a track of its own.
inline constexpr Frame kHiddenTrackMinimum = kFramesPerSecond;
// Sets `hidden` from where the first track starts: the audio between the
// lead-in and a first audio track that starts at least a second late.
void findHiddenTrack(Disc& disc);

// Where the disc's first track starts; kFirstTrackStart with no tracks.
Frame firstTrackStart(const Disc& disc);
// The first audio track, or null on a disc without one.
const Track* firstAudioTrack(const Disc& disc);
// The track a position belongs to, for showing it: the last track starting
// before it, the hidden track included (the first one in the lead-in). The end of a run of audio
// tracks, where play stops, still belongs to its last audio track rather than
// to the data track or lead-out that follows. Null with no tracks.
const Track* trackAt(const Disc& disc, Frame at);
// The audio track that holds `at`, its end included, the hidden track too,
// or null: play may start only where this finds one.
const Track* audioTrackAt(const Disc& disc, Frame at);
// Where play from `at` stops: the end of the run of audio tracks that
// follow each other without a gap from `at`, so that neither a data track
// nor the gap before an enhanced CD's data session is ever reached. `at`
// itself when it lies on no audio track.
Frame audioRunEnd(const Disc& disc, Frame at);
// A data track starting at `at`: where the audio before it ends, play would
// reach no sound.
bool dataTrackStartsAt(const Disc& disc, Frame at);
// The disc length the player shows and compares with: from the first track
// (not the hidden one) to the end of the last audio track, since a trailing
// data session is never played.
Frame discLength(const Disc& disc);

// A table of contents as a drive reports it: track starts and kinds, the
// lead-out, and where the last session begins (0 on a single-session disc).
struct TocEntry {
    int number = 0;
    Frame start = 0;
    bool audio = true;
};
// Track lengths from the starts, and the hidden track. On an enhanced CD (audio, then a data
// session) the last audio track stops where its session's audio stops, not
// at the data track: the gap between them holds a lead-out and a lead-in.
Disc discFromToc(const std::vector<TocEntry>& toc, Frame leadOut, Frame lastSessionStart);
inline constexpr Frame kSessionGap = 11400;  // lead-out 6750 + lead-in 4500 + pregap 150

}  // namespace tolvane
