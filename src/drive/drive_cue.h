#pragma once

#include "drive/playback_engine.h"

#include <memory>
#include <string>

namespace tolvane {

struct CueDriveOptions : PlaybackOptions {
    std::string path;  // the cue sheet
    std::string language;  // the user's, ISO 639-1: picks a CDTEXTFILE's block; empty: the first
};

// A disc image described by a cue sheet, read by our own reader and played
// by the PlaybackEngine. The data files are BINARY (raw sectors, samples
// little-endian), MOTOROLA (the same, big-endian), or sound files libsndfile
// reads (WAVE, FLAC, AIFF, ...), one per disc or one per track; a sound file
// that is not 44.1 kHz 16-bit stereo is refused, not converted. Only regular
// files are opened, and never in a way that could block. Every file is
// checked when the drive opens, then held open only while it is read (it and
// the one after it), so a rip of a file per track holds two descriptors.
//
// A file damaged or cut short after it was checked costs only the sectors
// that cannot be decoded: they play as silence, the decoder is opened afresh
// after each, and the log hears one line for each damaged spot.
//
// The disc is laid out as a drive would see it: the first file's audio from
// 00:02:00 on, so that audio before the first track's INDEX 01 (a hidden
// first track) stays addressable; each PREGAP and POSTGAP as silence held in
// no file; INDEX 00 audio held in a file playable as part of the track
// before it. A track starts at its INDEX 01 and lasts until the next one
// starts, the last until the end of the data; tracks are numbered from 1 in
// sheet order, whatever numbers the sheet gives them. The table is checked before
// open() succeeds. The tray is simulated, as on any image.
class CueDrive final : public PlaybackEngine {
public:
    explicit CueDrive(CueDriveOptions options);
};

// The source a CueDrive plays, for reading a sheet's disc without the
// engine's thread and sound.
std::unique_ptr<SectorSource> makeCueSource(CueDriveOptions options);

}  // namespace tolvane
