/*
 * Turns a disc's track table into the id and table of contents for a MusicBrainz lookup, by giving
 * libdiscid the track starts and the lead-out. discTocFor() settles the range of tracks before it
 * loads the library, and returns a result only when the computed id passes isDiscId().
 */
#include "titles/disc_id.h"

#include "common/shared_library.h"

#include <discid/discid.h>

#include <algorithm>
#include <memory>

namespace tolvane {

std::optional<DiscToc> discTocFor(const Disc& disc)
{
    const auto lastAudio = std::find_if(disc.tracks.rbegin(), disc.tracks.rend(), [](const Track& t) { return t.audio; });
    // An empty track list ends here too, so front() and std::prev(end) below have a track to read.
    if (lastAudio == disc.tracks.rend())
        return std::nullopt;
    const auto end = lastAudio.base();  // one past the last audio track
    DiscToc toc;
    toc.first = disc.tracks.front().number;
    toc.last = std::prev(end)->number;
    toc.leadOut = std::prev(end)->end();
    // The numbers must agree with the count: tracks 1, 2 and 4 span 4 numbers but are 3 entries,
    // so they are refused.
    if (toc.first < 1 || toc.last > 99 || toc.last - toc.first + 1 != static_cast<int>(end - disc.tracks.begin()))
        return std::nullopt;
    if (!libdiscid().load())
        return std::nullopt;
    // libdiscid's table: [0] the lead-out, [n] where track n starts.
    int table[100] = {};
    table[0] = toc.leadOut;
    for (auto t = disc.tracks.begin(); t != end; ++t) {
        table[t->number] = t->start;
        toc.offsets.push_back(t->start);
    }
    const std::unique_ptr<DiscId, void (*)(DiscId*)> id(discid_new(), discid_free);
    if (!id || !discid_put(id.get(), toc.first, toc.last, table))
        return std::nullopt;
    // Both strings belong to the DiscId, so they are copied before it is freed on return.
    toc.id = discid_get_id(id.get());
    toc.tocQuery = discid_get_toc_string(id.get());
    std::replace(toc.tocQuery.begin(), toc.tocQuery.end(), ' ', '+');
    if (!isDiscId(toc.id))
        return std::nullopt;
    return toc;
}

bool isDiscId(std::string_view text)
{
    return text.size() == 28 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                      c == '-';
           });
}

}  // namespace tolvane
