#pragma once

#include "drive/disc.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvane {

class SharedLibrary;

// libdiscid, opened at the first disc rather than linked (its functions are
// forwarded by libdiscid_functions.cpp). Without it no disc has an id.
SharedLibrary& libdiscid();

// What identifies a disc to MusicBrainz: its disc id and its table of
// contents, worked out from the track table alone, so that an image and the
// real disc get the id a ripping tool computes from the drive.
struct DiscToc {
    std::string id;            // 28 characters of [A-Za-z0-9._-]
    std::string tocQuery;      // "first+last+lead-out+offsets..." for a toc= query
    int first = 0, last = 0;   // track numbers
    std::vector<Frame> offsets;  // frames, absolute: where tracks first to last start
    Frame leadOut = 0;         // frames, absolute
};

// The disc's id and table. The tracks counted are those up to the last audio
// track: on an enhanced CD the data session after the audio is left out and
// the lead-out is where its audio ends, as the database counts it. Nothing
// when the disc has no audio track, a table libdiscid refuses, or no
// libdiscid.
std::optional<DiscToc> discTocFor(const Disc& disc);

// Whether a text can be a disc id, and so a cache file's name.
bool isDiscId(std::string_view text);

}  // namespace tolvane
