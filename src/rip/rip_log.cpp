/*
 * Puts a finished rip into words. ripLogText() writes the whole log from the header, the disc and
 * the result, and calls trackReport() for each track's verdict; that function also stands alone,
 * for a report of one track. Nothing is read or changed here, so the verdicts must be in the
 * result before the text is made.
 */
#include "rip/rip_log.h"

#include <cstdio>

namespace tolvane {

namespace {

// Pads to eight digits, so that checksums line up: 0xbeef becomes 0000beef.
std::string hex(std::uint32_t n)
{
    char text[12];
    std::snprintf(text, sizeof text, "%08x", n);
    return text;
}

std::string sectorList(const std::vector<Frame>& sectors)
{
    // As the drive numbers them (LBA), in runs.
    std::string out;
    for (std::size_t i = 0; i < sectors.size();) {
        std::size_t j = i;
        // Extends the run while the next sector follows directly: LBA 10, 11, 12 and 15 give
        // "10-12, 15". The list is taken in the order it comes, and a sector that does not follow
        // the one before starts a new run.
        while (j + 1 < sectors.size() && sectors[j + 1] == sectors[j] + 1)
            ++j;
        if (!out.empty())
            out += ", ";
        out += std::to_string(sectors[i] - kFirstTrackStart);
        if (j > i)
            out += "-" + std::to_string(sectors[j] - kFirstTrackStart);
        i = j + 1;
    }
    return out;
}

}  // namespace

std::string trackReport(const RippedTrack& track, const std::string& unverified)
{
    std::string text;
    // A failed write hides the rest, since a verdict on the sound would suggest there is a file to
    // go with it.
    if (!track.error.empty())
        return "not written: " + track.error;
    if (!track.checksummed)
        text = "hidden track, which AccurateRip does not keep";
    else if (track.verdict)
        text = verdictText(*track.verdict);
    else
        text = "not verified: " + unverified;
    if (!track.unreadable.empty())
        text += "; could not be read exactly: " + std::to_string(track.unreadable.size()) + " sectors (" +
                sectorList(track.unreadable) + ")";
    return text;
}

// Facts that are empty or missing get no line, while the read offset and the database's answer are
// always stated.
std::string ripLogText(const RipLogHeader& header, const RipDisc& what, const RipResult& result)
{
    std::string text = header.program + "\n\n";
    text += "Device: " + header.device + "\n";
    if (!header.drive.empty())
        text += "Drive: " + header.drive + "\n";
    text += "Read offset: " + std::to_string(header.readOffset) + " samples (" + header.offsetSource + ")\n";
    text += "Reading: every sector at least twice, read again until two reads agree\n";
    if (!what.titles.album.empty())
        text += "Album: " + what.titles.album + "\n";
    if (!what.titles.albumArtist.empty())
        text += "Artist: " + what.titles.albumArtist + "\n";
    if (!what.codes.catalogue.empty())
        text += "Catalogue number: " + what.codes.catalogue + "\n";
    if (!what.musicBrainzDiscId.empty())
        text += "MusicBrainz disc id: " + what.musicBrainzDiscId + "\n";
    if (header.accurateRipId)
        text += "AccurateRip disc id: " + header.accurateRipId->text() + "\n";
    text += "AccurateRip: " + header.database + "\n";
    if (result.hiddenSilent)
        text += "Hidden track: only silence, not written\n";

    int exact = 0;
    for (const RippedTrack& t : result.tracks) {
        char head[64];
        std::snprintf(head, sizeof head, "\nTrack %02d\n", t.number);
        text += head;
        text += "  File: " + (t.file.empty() ? std::string("(none)") : t.file) + "\n";
        text += "  Start: " + msfText(t.start) + " (sector " + std::to_string(t.start - kFirstTrackStart) + "), length " +
                msfText(t.length) + " (" + std::to_string(t.length) + " sectors)\n";
        text += "  Sector reads: " + std::to_string(t.sectorReads) + ", read again: " + std::to_string(t.rereadSectors) +
                "\n";
        if (t.checksummed)
            text += "  AccurateRip v1 " + hex(t.checksums.v1) + ", v2 " + hex(t.checksums.v2) + "\n";
        text += "  Result: " + trackReport(t, header.unverified) + "\n";
        // Adds one for a track that is exact, which asks for a written file as well as for sectors
        // that all agreed. A silent hidden track is not in the list and so not in the total
        // either.
        exact += t.exact();
    }
    text += "\n" + std::to_string(exact) + " of " + std::to_string(result.tracks.size()) + " tracks read exactly\n";
    if (!result.cueSheet.empty())
        text += "Cue sheet: " + result.cueSheet + "\n";
    return text;
}

}  // namespace tolvane
