// The cue-sheet drive's open on any sheet and data file. Input: the sheet,
// a NUL byte, then the bytes of a data file that is written beside it as
// "data.bin" and as "data.wav". Beside them lie a valid 16-bit stereo
// "good.wav" and "good.bin" of 40 sectors. Every sheet is opened through
// the command layer as the player opens it; one that opens must answer the
// status queries, and its disc must read everywhere.
//
// libcue leaks a little on some malformed input, so this target runs with
// -detect_leaks=0 (fuzz/run passes it).

#include "device/command_layer.h"
#include "drive/drive_cue.h"
#include "drive/drive_libraries.h"

#include "common/shared_library.h"

#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

constexpr int kGoodSectors = 40;

void writeFile(const fs::path& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
}

// A directory of this process's own, removed at its end.
struct Workspace {
    fs::path dir;
    Workspace()
    {
        std::string pattern = (fs::temp_directory_path() / "tolvane-fuzz-cue-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
        std::vector<short> samples(static_cast<std::size_t>(kGoodSectors) * kSamplesPerSector * 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>(i * 37);
        writeFile(dir / "good.bin", reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2);
        if (!libsndfile().load())
            std::abort();
        SF_INFO info{};
        info.samplerate = kSampleRate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* wav = sf_open((dir / "good.wav").c_str(), SFM_WRITE, &info);
        if (!wav)
            std::abort();
        sf_write_short(wav, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(wav);
    }
    ~Workspace()
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Workspace workspace;
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t sheetSize = nul ? static_cast<std::size_t>(nul - data) : size;
    const std::size_t dataSize = nul ? size - sheetSize - 1 : 0;
    const std::string sheet = (workspace.dir / "disc.cue").string();
    writeFile(sheet, data, sheetSize);
    writeFile(workspace.dir / "data.bin", data + sheetSize + (nul ? 1 : 0), dataSize);
    writeFile(workspace.dir / "data.wav", data + sheetSize + (nul ? 1 : 0), dataSize);

    // The disc the sheet makes, straight from the source: all of it in
    // reads of the engine's size, or, on a long one, 400 reads spread over it
    // and the last.
    CueDriveOptions options;
    options.path = sheet;
    auto source = makeCueSource(options);
    Medium medium;
    DriveFailure why;
    const bool opened = source->open(medium, why);
    if (opened) {
        if (medium.disc.tracks.empty())
            std::abort();
        constexpr int kChunk = 24;
        std::vector<std::uint8_t> sectors(kChunk * kBytesPerSector);
        const Frame end = medium.disc.tracks.back().end();
        const Frame step = std::max<Frame>(kChunk, (end - kFirstTrackStart) / 400);
        std::vector<Frame> reads;
        for (Frame f = kFirstTrackStart; f < end; f += step)
            reads.push_back(f);
        reads.push_back(std::max(kFirstTrackStart, end - kChunk));
        for (Frame f : reads)
            if (!source->read(f, std::min(kChunk, end - f), sectors.data()))
                std::abort();
    } else if (driveFailureText(why).empty() || driveFailureText(why).find('\n') != std::string::npos) {
        std::abort();
    }
    source->close();

    // The same sheet as the player opens it.
    options.makeOutput = [] { return makeNullOutput(); };
    CommandLayer layer(std::make_unique<CueDrive>(options));
    char reply[64];
    const int code = layer.send("open cdaudio", reply, sizeof reply);
    if ((code == 0) != opened)
        std::abort();
    if (code == 0) {
        for (const char* query : {"status cdaudio length", "status cdaudio number of tracks", "status cdaudio position"})
            if (layer.send(query, reply, sizeof reply) != 0)
                std::abort();
        layer.send("close cdaudio", reply, sizeof reply);
    }
    return 0;
}
