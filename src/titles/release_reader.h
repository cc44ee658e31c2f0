#pragma once

#include "player/disc_titles.h"
#include "titles/disc_id.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane {

// The largest answer the reader takes; the lookup stops a download there.
inline constexpr std::size_t kMaxAnswerBytes = 2 << 20;  // a disc on many releases stays well below
// Longest title kept, in characters; longer ones end in "…".
inline constexpr int kMaxTitleChars = 200;

struct FoundRelease {
    std::string releaseId;  // MusicBrainz release id, which names its cover
    DiscTitles titles;      // without a cover
};

struct ReleaseAnswer {
    enum class Kind {
        Found,       // a release with a medium that is this disc
        NoMatch,     // a well-formed answer with no such medium
        Unreadable,  // not the service's JSON, or too big
    };
    Kind kind = Kind::Unreadable;
    FoundRelease release;
    // Several releases fit the disc equally well: the earliest, or the
    // first the answer lists, was taken.
    bool guessed = false;
};

// What tells releases of one disc apart besides the disc itself.
struct ReleaseChoice {
    std::string catalog;  // the disc's catalogue number, 13 digits; empty: none
    std::string country;  // the user's, ISO 3166-1 ("ES"); empty: none
};

// Reads an answer of the web service's discid lookup (a disc and the
// releases it is on, or the list of releases a toc= query finds) and picks
// the medium that is this disc: one that lists the disc id, else one whose
// track offsets are the disc's, else one with the same number of tracks.
// Of several such, the one whose track lengths are closest to the disc's,
// then the release whose barcode is the disc's catalogue number, then one
// from the user's country, then the earliest, then the first listed. The
// answer is untrusted: every text comes out cleaned.
ReleaseAnswer readReleaseAnswer(std::string_view body, const DiscToc& toc, const ReleaseChoice& choice = {});

// Whether a text is a release id (a lower-case UUID), fit to name a cover.
bool isReleaseId(std::string_view text);

// A title fit to show on one line: control characters and line breaks
// become blanks, runs of blanks one, no blanks at the ends, at most
// kMaxTitleChars characters.
std::string cleanTitle(std::string_view text);

}  // namespace tolvane
