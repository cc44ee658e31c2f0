// Layout of the demo disc images written by make-demo-disc.
//
// The generator builds its images from these tables and tests read them, so
// both always agree on where each track starts and how long it is without
// parsing the cue sheet a second time.
#pragma once

#include "drive/disc.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Sectors are CD frames (1/75 s, kBytesPerSector bytes); a sample is one
// stereo pair, as in src/. Both come from drive/disc.h.
namespace tolvane::demo {

inline constexpr int kChannels = 2;

struct Track {
    int number;
    Frame sectors;
    std::string_view title;
    std::string_view performer;
};

inline constexpr std::string_view kDemoBase = "demo";  // demo.cue, demo.bin, demo.txt, demo.toc, demo.nrg
inline constexpr std::string_view kDiscTitle = "Tolvane Demo Disc";
inline constexpr std::string_view kDiscPerformer = "The Tolvane Test Ensemble";

// Lengths are deliberately not whole seconds so that MSF arithmetic in the
// cue sheet exercises the frame field.
inline constexpr std::array<Track, 5> kDemoTracks{{
    {1, 2880, "Morning Sine", "Flute Circuit"},
    {2, 3915, "Reed Waltz", "Clarinet Loop"},
    {3, 2331, "Square Dance", "Chip Quartet"},
    {4, 3390, "Glass Bells", "Carillon Machine"},
    {5, 3237, "Organ Walk", "Drawbar Society"},
}};

// The demo disc's catalogue number and its tracks' ISRCs, in the sheet and
// the TOC.
inline constexpr std::string_view kDemoCatalog = "4006381333931";
inline constexpr std::array<std::string_view, 5> kDemoIsrcs{
    "ZZTLV2700001", "ZZTLV2700002", "ZZTLV2700003", "ZZTLV2700004", "ZZTLV2700005",
};

inline constexpr std::string_view kMixedBase = "mixed";  // mixed.cue, mixed.bin
inline constexpr std::string_view kMixedTitle = "Tolvane Mixed Mode Disc";
inline constexpr std::string_view kMixedPerformer = "The Tolvane Test Ensemble";
inline constexpr Frame kMixedAudioSectors = 750;  // 10 s
inline constexpr Frame kMixedDataSectors = 300;   // 4 s of MODE1/2352
inline constexpr std::string_view kMixedAudioTitle = "Short Chime";
inline constexpr std::string_view kMixedDataTitle = "Data Track";

// The demo disc again as a cdrdao TOC (demo.toc, reading demo.bin) and as a
// Nero image (demo.nrg, which holds the audio itself after the 150-sector
// pregap of track 1); both carry the same CD-TEXT.
inline constexpr std::string_view kDemoTocName = "demo.toc";
inline constexpr std::string_view kDemoNrgName = "demo.nrg";

// hidden.cue / hidden.bin: audio before track 1's first index (a hidden
// track), then two tracks. The file starts with the hidden audio.
inline constexpr std::string_view kHiddenBase = "hidden";
inline constexpr std::string_view kHiddenTitle = "Tolvane Hidden Track Disc";
inline constexpr Frame kHiddenSectors = 100;  // 1.33 s before track 1
inline constexpr std::array<Track, 2> kHiddenTracks{{
    {1, 600, "After The Hidden One", "Flute Circuit"},
    {2, 450, "Second Thoughts", "Clarinet Loop"},
}};

// Sector offset of a demo track inside demo.bin (0-based track index).
constexpr Frame demo_track_start(std::size_t index) {
    Frame start = 0;
    for (std::size_t i = 0; i < index && i < kDemoTracks.size(); ++i) {
        start += kDemoTracks[i].sectors;
    }
    return start;
}

inline constexpr Frame kDemoTotalSectors = demo_track_start(kDemoTracks.size());

}  // namespace tolvane::demo
