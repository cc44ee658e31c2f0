// tolvane-disc-export: writes what a disc holds, as a drive would present
// it, for the drive emulator: its table of contents and CD-TEXT (disc.json)
// and every sector from the start of the disc to the lead-out (audio.raw,
// 2352 bytes each, data sectors as zeros). The disc comes from any device
// name the player opens except a drive: a cue sheet, a TOC or NRG image, or
// a simulated disc, whose audio is a fixed pattern made from the sector's
// address.

#include "drive/drive_cdio.h"
#include "drive/drive_cue.h"
#include "drive/drive_sim.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tolvane;

std::string jsonText(const std::string& text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Where the last session's first track starts: a data track that follows
// the audio by at least a session gap, as on an enhanced CD; 0 on a
// single-session disc.
Frame lastSessionStart(const Disc& disc)
{
    for (std::size_t i = 1; i < disc.tracks.size(); ++i)
        if (!disc.tracks[i].audio && disc.tracks[i].start - disc.tracks[i - 1].end() >= kSessionGap)
            return disc.tracks[i].start;
    return 0;
}

void simSector(Frame frame, std::uint8_t* out)
{
    // A slow sawtooth per channel, different on every sector, so a sector
    // played at the wrong place does not compare equal.
    for (int i = 0; i < kBytesPerSector / 2; ++i) {
        const auto value = static_cast<std::uint16_t>((frame * 37 + i * (i % 2 ? 5 : 3)) & 0x3fff);
        out[2 * i] = static_cast<std::uint8_t>(value & 0xff);
        out[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
}

bool holdsAudio(const Disc& disc, Frame frame)
{
    auto holds = [frame](const Track& t) { return t.audio && frame >= t.start && frame < t.end(); };
    if (disc.hidden && holds(*disc.hidden))
        return true;
    return std::any_of(disc.tracks.begin(), disc.tracks.end(), holds);
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "tolvane-disc-export: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: tolvane-disc-export DEVICE DIRECTORY\n"
                   "  DEVICE  a cue sheet, a .toc or .nrg image, or a simulated disc (sim:245333,180000)\n",
                   stderr);
        return 2;
    }
    const std::string name = argv[1];
    const std::string dir = argv[2];

    Disc disc;
    std::unique_ptr<SectorSource> source;
    if (name.starts_with("sim:")) {
        std::string why;
        auto config = parseSimName(name, why);
        if (!config)
            return fail("\"" + name + "\": " + why);
        SimDrive sim(std::move(*config));
        DriveFailure failure;
        if (!sim.open(failure) || !sim.disc(disc))
            return fail("\"" + name + "\" holds no disc");
    } else {
        const bool cue = name.size() >= 4 && (name.substr(name.size() - 4) == ".cue" || name.substr(name.size() - 4) == ".CUE");
        if (cue) {
            CueDriveOptions options;
            options.path = name;
            source = makeCueSource(options);
        } else {
            CdioOptions options;
            options.path = name;
            source = makeCdioSource(options);
        }
        Medium medium;
        DriveFailure failure;
        if (!source->open(medium, failure) || medium.state != Medium::State::Disc)
            return fail("cannot read \"" + name + "\"");
        disc = medium.disc;
    }
    if (disc.tracks.empty())
        return fail("\"" + name + "\" has no tracks");

    const Frame leadOut = disc.tracks.back().end();
    std::ofstream json(dir + "/disc.json");
    json << "{\"first\": " << disc.tracks.front().number << ", \"leadout\": " << leadOut
         << ", \"session\": " << lastSessionStart(disc) << ", \"title\": " << jsonText(disc.title)
         << ", \"performer\": " << jsonText(disc.performer) << ", \"mcn\": " << jsonText(disc.catalog) << ", \"tracks\": [";
    for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
        const Track& t = disc.tracks[i];
        json << (i ? ", " : "") << "{\"number\": " << t.number << ", \"start\": " << t.start
             << ", \"audio\": " << (t.audio ? "true" : "false") << ", \"title\": " << jsonText(t.title)
             << ", \"performer\": " << jsonText(t.performer) << ", \"isrc\": " << jsonText(t.isrc)
             << ", \"pre\": " << (t.preEmphasis ? "true" : "false") << "}";
    }
    json << "]}\n";
    if (!json)
        return fail("cannot write " + dir + "/disc.json");

    std::ofstream raw(dir + "/audio.raw", std::ios::binary);
    constexpr int kChunk = 75;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kChunk) * kBytesPerSector);
    for (Frame at = 0; at < leadOut; at += kChunk) {
        const int count = std::min<Frame>(kChunk, leadOut - at);
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        for (int i = 0; i < count; ++i) {
            const Frame frame = at + i;
            if (!holdsAudio(disc, frame))
                continue;
            std::uint8_t* out = buffer.data() + static_cast<std::size_t>(i) * kBytesPerSector;
            if (!source)
                simSector(frame, out);
            else if (!source->read(frame, 1, out))
                return fail("cannot read sector " + std::to_string(frame) + " of \"" + name + "\"");
        }
        raw.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(count) * kBytesPerSector);
    }
    if (source)
        source->close();
    if (!raw)
        return fail("cannot write " + dir + "/audio.raw");
    return 0;
}
