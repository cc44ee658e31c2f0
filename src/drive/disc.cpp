#include "drive/disc.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace tolvane {

std::string_view modeWord(DriveMode mode)
{
    switch (mode) {
    case DriveMode::Playing: return "playing";
    case DriveMode::Stopped: return "stopped";
    case DriveMode::Seeking: return "seeking";
    case DriveMode::Paused: return "paused";
    case DriveMode::Open: return "open";
    case DriveMode::NotReady: return "not ready";
    }
    return "not ready";
}

std::optional<DriveMode> modeFromWord(std::string_view word)
{
    for (DriveMode mode : {DriveMode::Stopped, DriveMode::Playing, DriveMode::Seeking, DriveMode::Paused,
                           DriveMode::Open, DriveMode::NotReady})
        if (word == modeWord(mode))
            return mode;
    if (word == "notready")
        return DriveMode::NotReady;
    return std::nullopt;
}

namespace {

// The hidden track, if any, then the tracks.
std::vector<const Track*> inDiscOrder(const Disc& disc)
{
    std::vector<const Track*> order;
    order.reserve(disc.tracks.size() + 1);
    if (disc.hidden)
        order.push_back(&*disc.hidden);
    for (const Track& t : disc.tracks)
        order.push_back(&t);
    return order;
}

}  // namespace

void findHiddenTrack(Disc& disc)
{
    disc.hidden.reset();
    if (disc.tracks.empty() || !disc.tracks.front().audio)
        return;
    const Frame before = disc.tracks.front().start - kFirstTrackStart;
    if (before < kHiddenTrackMinimum)
        return;
    Track hidden;
    hidden.number = 0;
    hidden.start = kFirstTrackStart;
    hidden.length = before;
    disc.hidden = hidden;
}

Frame firstTrackStart(const Disc& disc)
{
    return disc.tracks.empty() ? kFirstTrackStart : disc.tracks.front().start;
}

const Track* firstAudioTrack(const Disc& disc)
{
    auto it = std::find_if(disc.tracks.begin(), disc.tracks.end(), [](const Track& t) { return t.audio; });
    return it == disc.tracks.end() ? nullptr : &*it;
}

const Track* trackAt(const Disc& disc, Frame at)
{
    // Without building the disc order: every position reply asks this.
    const Track* found = disc.hidden ? &*disc.hidden : disc.tracks.empty() ? nullptr : &disc.tracks.front();
    const auto consider = [&](const Track& t) {
        if (t.start < at || (t.start == at && t.audio))
            found = &t;
    };
    if (disc.hidden)
        consider(*disc.hidden);
    for (const Track& t : disc.tracks)
        consider(t);
    return found;
}

const Track* audioTrackAt(const Disc& disc, Frame at)
{
    for (const Track& t : disc.tracks)
        if (t.audio && t.start <= at && at <= t.end())
            return &t;
    if (disc.hidden && disc.hidden->start <= at && at <= disc.hidden->end())
        return &*disc.hidden;
    return nullptr;
}

Frame audioRunEnd(const Disc& disc, Frame at)
{
    std::optional<Frame> end;  // of the run so far, once `at` lies in it
    for (const Track* t : inDiscOrder(disc)) {
        if (!end) {
            if (t->audio && t->start <= at && at <= t->end())
                end = t->end();
            continue;
        }
        // A gap (an enhanced CD's session change) ends the run as a data track does.
        if (!t->audio || t->start != *end)
            break;
        end = t->end();
    }
    return end.value_or(at);
}

bool dataTrackStartsAt(const Disc& disc, Frame at)
{
    return std::any_of(disc.tracks.begin(), disc.tracks.end(), [at](const Track& t) { return !t.audio && t.start == at; });
}

Frame discLength(const Disc& disc)
{
    Frame end = firstTrackStart(disc);
    for (const Track& t : disc.tracks)
        if (t.audio)
            end = t.end();
    return end - firstTrackStart(disc);
}

Disc discFromToc(const std::vector<TocEntry>& toc, Frame leadOut, Frame lastSessionStart)
{
    Disc disc;
    for (std::size_t i = 0; i < toc.size(); ++i) {
        const Frame next = i + 1 < toc.size() ? toc[i + 1].start : leadOut;
        Track t;
        t.number = toc[i].number;
        t.start = toc[i].start;
        t.audio = toc[i].audio;
        t.length = std::max<Frame>(0, next - t.start);
        const bool beforeDataSession =
            i + 1 < toc.size() && t.audio && !toc[i + 1].audio && lastSessionStart > 0 && next == lastSessionStart;
        if (beforeDataSession && t.length > kSessionGap)
            t.length -= kSessionGap;
        disc.tracks.push_back(t);
    }
    findHiddenTrack(disc);
    return disc;
}

}  // namespace tolvane
