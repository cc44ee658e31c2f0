/*
 * Rips the wanted tracks of a disc to FLAC files and writes a cue sheet for them. ripDisc() lists
 * the tracks as pieces, reads each in regions through one SecureReader, and passes the same bytes
 * to the checksum and to a FlacWriter. What it learns goes into a RippedTrack each, from which
 * cueSheetText() builds the sheet. verifyRip() is a separate step for afterwards, as it needs the
 * finished checksums and the database's answer.
 */
#include "rip/rip.h"

#include "rip/flac_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace tolvane {

namespace {

// What the secure reader takes at a time: its halves (2.4 MB each) are more
// than the cache of the drives that keep one (2 MB at most).
constexpr int kRegionSectors = 2048;

// Finds a track's titles by its distance from the disc's first track number: on a disc that starts
// at 1, track 3 is entry 2. Returns null for a number before the first track, such as the hidden
// track's 0, or past the titles known. The disc must have at least one track. The pointer leads
// into `what` and lives no longer than it.
const TrackTitles* titlesOf(const RipDisc& what, int number)
{
    const std::size_t index = static_cast<std::size_t>(number - what.disc.tracks.front().number);
    if (number < what.disc.tracks.front().number || index >= what.titles.tracks.size())
        return nullptr;
    return &what.titles.tracks[index];
}

std::string numberText(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// A cue sheet's quoted text: no quotes or line breaks inside.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
        out += c == '"' ? '\'' : (c == '\n' || c == '\r') ? ' ' : c;
    return out + "\"";
}

// True for empty data as well, since there is no byte that differs from zero.
bool silent(const std::vector<std::uint8_t>& pcm)
{
    return std::all_of(pcm.begin(), pcm.end(), [](std::uint8_t b) { return b == 0; });
}

// A track to rip, under the number it is asked for by. The pointer leads into the caller's
// RipDisc, so its address also tells the track's place on the disc.
struct Piece {
    int number;
    const Track* track;
};

}  // namespace

std::optional<std::set<int>> parseTrackList(const std::string& text, std::string& why)
{
    std::set<int> tracks;
    std::size_t at = 0;
    // The bound includes the text's size, so the item after a last comma is still looked at, even
    // when it is empty. Without another comma, `comma` becomes the size and the next `at` ends the
    // loop.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const std::size_t dash = item.find('-');
        const auto first = readNumber(item.substr(0, dash));
        // A single number is a range of itself: "5-7" adds 5, 6 and 7, while "3" adds 3 alone. The
        // set drops duplicates and puts the numbers in order.
        const auto last = dash == std::string::npos ? first : readNumber(item.substr(dash + 1));
        if (!first || !last || *first > 99 || *last > 99 || *last < *first) {
            why = "\"" + item + "\" is no track number nor range of them (1,3,5-7; 0: the hidden track)";
            return std::nullopt;
        }
        for (auto n = *first; n <= *last; ++n)
            tracks.insert(static_cast<int>(n));
        at = comma + 1;
    }
    return tracks;
}

// Values that are not known are added empty, as FlacWriter skips those. A track without an artist
// of its own gets the album's, and the total counts audio tracks only.
std::vector<std::pair<std::string, std::string>> trackComments(const RipDisc& what, int number)
{
    const TrackTitles* titles = titlesOf(what, number);
    const auto audioCount = std::count_if(what.disc.tracks.begin(), what.disc.tracks.end(), [](const Track& t) { return t.audio; });
    std::vector<std::pair<std::string, std::string>> tags;
    tags.emplace_back("TITLE", titles ? titles->title : std::string());
    tags.emplace_back("ARTIST", titles && !titles->artist.empty() ? titles->artist : what.titles.albumArtist);
    tags.emplace_back("ALBUM", what.titles.album);
    tags.emplace_back("ALBUMARTIST", what.titles.albumArtist);
    tags.emplace_back("TRACKNUMBER", std::to_string(number));
    tags.emplace_back("TRACKTOTAL", std::to_string(audioCount));
    const auto isrc = what.codes.isrc.find(number);
    tags.emplace_back("ISRC", isrc != what.codes.isrc.end() ? isrc->second : std::string());
    // The Media Catalog Number is the release's barcode.
    tags.emplace_back("BARCODE", what.codes.catalogue);
    tags.emplace_back("MUSICBRAINZ_DISCID", what.musicBrainzDiscId);
    tags.emplace_back("MUSICBRAINZ_ALBUMID", what.musicBrainzReleaseId);
    return tags;
}

RipResult ripDisc(SectorSource& source, const RipDisc& what, const RipOptions& options)
{
    RipResult result;
    const Disc& disc = what.disc;
    if (disc.tracks.empty())
        return result;
    // One reader serves all pieces, so its statistics add up over the whole rip; each track's
    // share is worked out below as a difference.
    SecureReader reader(source, disc.tracks.back().end(), options.reading);
    auto wanted = [&](int n) { return !options.tracks || options.tracks->count(n) > 0; };

    std::vector<Piece> pieces;
    // The hidden track goes first, so that its result comes before track 1's, the order
    // cueSheetText() relies on.
    if (disc.hidden && disc.hidden->audio && wanted(kHiddenTrackNumber))
        pieces.push_back({kHiddenTrackNumber, &*disc.hidden});
    const Track* firstAudio = firstAudioTrack(disc);
    const Track* lastAudio = nullptr;
    // First and last are sought among all audio tracks, not just the wanted ones, because
    // AccurateRip treats the two ends of the disc differently. Track 3 ripped alone must still
    // count as a middle track.
    for (const Track& t : disc.tracks)
        if (t.audio)
            lastAudio = &t;
    for (const Track& t : disc.tracks)
        if (t.audio && wanted(t.number))
            pieces.push_back({t.number, &t});

    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kRegionSectors) * kBytesPerSector);
    for (const Piece& piece : pieces) {
        const Track& track = *piece.track;
        const bool hidden = piece.number == kHiddenTrackNumber;
        RippedTrack out;
        out.number = piece.number;
        out.start = track.start;
        out.length = track.length;
        out.checksummed = !hidden;
        // The subtraction holds only for elements of disc.tracks; the hidden track is stored apart
        // from them and has no place in that count.
        if (!hidden)
            out.databaseIndex = static_cast<std::size_t>(piece.track - disc.tracks.data());
        const std::int64_t samples = static_cast<std::int64_t>(track.length) * kSamplesPerSector;
        TrackChecksum checksum(samples, piece.track == firstAudio, piece.track == lastAudio);

        // A copy, not a reference, as it has to keep the values from before this track is read.
        const ReadStats before = reader.stats();
        const auto started = std::chrono::steady_clock::now();
        const TrackTitles* titles = titlesOf(what, piece.number);
        const std::string file = trackFileName(piece.number, titles ? titles->title : std::string());

        // The hidden track is kept only when it holds sound: read it first.
        std::vector<std::uint8_t> hiddenAudio;
        if (hidden) {
            hiddenAudio.resize(static_cast<std::size_t>(track.length) * kBytesPerSector);
            for (Frame done = 0; done < track.length; done += kRegionSectors)
                reader.read(track.start + done, std::min(kRegionSectors, track.length - done),
                            hiddenAudio.data() + static_cast<std::size_t>(done) * kBytesPerSector);
            // Zeros count as silence only if no sector was added to the unreadable ones meanwhile;
            // otherwise the track is written after all. A silent track gets no entry in
            // result.tracks, just the flag.
            if (silent(hiddenAudio) && reader.stats().unreadable.size() == before.unreadable.size()) {
                result.hiddenSilent = true;
                if (options.progress)
                    options.progress->done(piece.number, "only silence, not written");
                continue;
            }
        }

        FlacTags tags{trackComments(what, piece.number), what.cover, what.coverWidth, what.coverHeight};
        FlacWriter writer(options.directory + "/" + file, samples, tags);
        // The track is read to its end even when the file cannot be written, so its checksums and
        // read statistics are still complete. The first error stops further writes and is the one
        // reported.
        if (!writer.ok())
            out.error = writer.error();
        for (Frame done = 0; done < track.length; done += kRegionSectors) {
            // The last region is usually shorter: 5000 sectors are taken as 2048, 2048 and 904.
            const int count = std::min(kRegionSectors, track.length - done);
            const std::size_t bytes = static_cast<std::size_t>(count) * kBytesPerSector;
            const std::uint8_t* pcm = buffer.data();
            if (hidden)
                pcm = hiddenAudio.data() + static_cast<std::size_t>(done) * kBytesPerSector;
            else
                reader.read(track.start + done, count, buffer.data());
            checksum.add({pcm, bytes});
            if (out.error.empty() && !writer.write({pcm, bytes}))
                out.error = writer.error();
            if (options.progress) {
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                // The speed is playing time over time spent, at 75 sectors a second: 2048 sectors
                // are about 27.3 s of sound, so reading them in 4 s gives 6.8x.
                const double audioSeconds = static_cast<double>(done + count) / kFramesPerSecond;
                options.progress->reading(piece.number, static_cast<double>(done + count) / track.length,
                                          seconds > 0 ? audioSeconds / seconds : 0);
            }
        }
        // After an error finish() is not called, and the writer's destructor removes the part file
        // when this round ends.
        if (out.error.empty()) {
            if (writer.finish())
                out.file = file;
            else
                out.error = writer.error();
        }
        out.checksums = checksum.result();
        const ReadStats& after = reader.stats();
        // The list grows over the whole rip, so the entries beyond its former size are this
        // track's.
        out.unreadable.assign(after.unreadable.begin() + static_cast<std::ptrdiff_t>(before.unreadable.size()),
                              after.unreadable.end());
        out.rereadSectors = after.rereadSectors - before.rereadSectors;
        out.sectorReads = after.sectorReads - before.sectorReads;
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (options.progress) {
            std::string outcome = !out.error.empty() ? out.error
                                  : out.unreadable.empty()
                                      ? "read exactly"
                                      : std::to_string(out.unreadable.size()) + " sectors could not be read exactly";
            options.progress->done(piece.number, outcome);
        }
        result.tracks.push_back(std::move(out));
    }
    result.stats = reader.stats();

    // A sheet is written only if there is a file for it to name.
    const bool anyFile = std::any_of(result.tracks.begin(), result.tracks.end(), [](const RippedTrack& t) { return !t.file.empty(); });
    if (anyFile) {
        const std::string album = fileNameText(what.titles.album);
        const std::string cueName = (album.empty() ? std::string("disc") : album) + ".cue";
        std::ofstream cue(options.directory + "/" + cueName, std::ios::binary);
        cue << cueSheetText(what, result);
        // The flush brings out write errors that buffering would hide, and it also fails if the
        // file never opened. The name is stored only on success.
        if (cue.flush())
            result.cueSheet = cueName;
    }
    return result;
}

// Leaves the hidden track without a verdict, as it has no entry in the database's blocks. With no
// submissions at all, the other tracks are still judged, against an empty list.
void verifyRip(RipResult& result, const std::vector<AccurateRipSubmission>& submissions)
{
    for (RippedTrack& t : result.tracks)
        if (t.checksummed)
            t.verdict = verifyTrack(submissions, t.databaseIndex, t.checksums);
}

// Tracks without a file are left out. With a hidden track, track 1 spans two files: FILE
// "00.flac", TRACK 01, INDEX 00, then FILE "01.flac" and INDEX 01. The FILE line has to stand
// before the index that lies in it, which is why the second one comes in the middle of the track.
std::string cueSheetText(const RipDisc& what, const RipResult& result)
{
    std::string text;
    if (!what.codes.catalogue.empty())
        text += "CATALOG " + what.codes.catalogue + "\n";
    if (!what.titles.albumArtist.empty())
        text += "PERFORMER " + quoted(what.titles.albumArtist) + "\n";
    if (!what.titles.album.empty())
        text += "TITLE " + quoted(what.titles.album) + "\n";
    std::string hiddenFile;
    for (const RippedTrack& t : result.tracks) {
        if (t.file.empty())
            continue;
        if (t.number == kHiddenTrackNumber) {
            hiddenFile = t.file;
            continue;
        }
        // The hidden track's file holds the first track's INDEX 00.
        text += "FILE " + quoted(hiddenFile.empty() ? t.file : hiddenFile) + " WAVE\n";
        text += "  TRACK " + numberText(t.number) + " AUDIO\n";
        // The files keep the disc's sound as it was mastered, so a player of
        // the sheet must know to de-emphasise it.
        if (const auto track = std::find_if(what.disc.tracks.begin(), what.disc.tracks.end(),
                                            [&t](const Track& d) { return d.number == t.number; });
            track != what.disc.tracks.end() && track->preEmphasis)
            text += "    FLAGS PRE\n";
        if (const TrackTitles* titles = titlesOf(what, t.number)) {
            if (!titles->title.empty())
                text += "    TITLE " + quoted(titles->title) + "\n";
            if (!titles->artist.empty())
                text += "    PERFORMER " + quoted(titles->artist) + "\n";
        }
        if (const auto isrc = what.codes.isrc.find(t.number); isrc != what.codes.isrc.end() && !isrc->second.empty())
            text += "    ISRC " + isrc->second + "\n";
        if (!hiddenFile.empty()) {
            text += "    INDEX 00 00:00:00\n";
            text += "FILE " + quoted(t.file) + " WAVE\n";
            // Cleared once used, so that later tracks name just their own file.
            hiddenFile.clear();
        }
        // Each file begins with its track's own start, so the index is zero and not a position on
        // the disc.
        text += "    INDEX 01 00:00:00\n";
    }
    return text;
}

}  // namespace tolvane
