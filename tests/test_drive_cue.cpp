// The cue-sheet drive: how a sheet's files become a disc, rips played
// bit-exact through SDL's disk driver, and the files it refuses. Fixtures
// are cut from the demo image's samples and written per test with
// libsndfile.

#include "captured_log.h"
#include "demo_disc.h"
#include "device/command_layer.h"
#include "device/errors.h"
#include "drive/drive_cue.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace tolvane;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t npos = std::string::npos;

Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Three short tracks cut from the demo image (2, 3 and 2 s), so that each
// boundary lies inside the demo's own music.
constexpr Frame kTrackFrames[] = {150, 225, 150};
constexpr Frame kCutFrom = 1000;  // frames into demo.bin

Bytes cutSamples()
{
    const Bytes bin = readFile(std::string(TOLVANE_DEMO_DIR) + "/demo.bin");
    Frame total = 0;
    for (Frame f : kTrackFrames)
        total += f;
    const auto from = bin.begin() + std::ptrdiff_t{kCutFrom} * kBytesPerSector;
    return Bytes(from, from + std::ptrdiff_t{total} * kBytesPerSector);
}

std::size_t trackOffset(std::size_t track)  // bytes into cutSamples()
{
    std::size_t offset = 0;
    for (std::size_t i = 0; i < track; ++i)
        offset += static_cast<std::size_t>(kTrackFrames[i]) * kBytesPerSector;
    return offset;
}

// Writes little-endian 16-bit stereo bytes as a sound file.
void writeSound(const fs::path& path, int format, const std::uint8_t* pcm, std::size_t bytes, int rate = kSampleRate,
                int channels = 2)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<short> samples(bytes / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    EXPECT_EQ(sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

class CueImage : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tolvane-cuedrive-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        samples = cutSamples();
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
    void writeBytes(const std::string& name, const std::uint8_t* data, std::size_t size) const
    {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The cut as one file of each kind, and as one WAV per track.
    void writeRips() const
    {
        writeBytes("disc.bin", samples.data(), samples.size());
        Bytes swapped = samples;
        for (std::size_t i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        writeBytes("disc.raw", swapped.data(), swapped.size());
        writeSound(dir / "disc.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, samples.data(), samples.size());
        for (std::size_t t = 0; t < std::size(kTrackFrames); ++t)
            writeSound(dir / ("track0" + std::to_string(t + 1) + ".wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                       samples.data() + trackOffset(t), static_cast<std::size_t>(kTrackFrames[t]) * kBytesPerSector);
    }

    fs::path dir;
    Bytes samples;
};

// A sheet over one file for the whole disc.
std::string perDiscSheet(const std::string& file, const std::string& type)
{
    std::string sheet = "TITLE \"Cut\"\nPERFORMER \"Demo\"\nFILE \"" + file + "\" " + type + "\n";
    Frame at = 0;
    for (std::size_t t = 0; t < std::size(kTrackFrames); ++t) {
        sheet += "  TRACK 0" + std::to_string(t + 1) + " AUDIO\n    TITLE \"Part " + std::to_string(t + 1) +
                 "\"\n    INDEX 01 " + msfText(at) + "\n";
        at += kTrackFrames[t];
    }
    return sheet;
}

std::string perTrackSheet()
{
    std::string sheet;
    for (std::size_t t = 0; t < std::size(kTrackFrames); ++t)
        sheet += "FILE \"track0" + std::to_string(t + 1) + ".wav\" WAVE\n  TRACK 0" + std::to_string(t + 1) +
                 " AUDIO\n    INDEX 01 00:00:00\n";
    return sheet;
}

// --- The disc a sheet makes, read sector by sector -----------------------

struct Opened {
    std::unique_ptr<SectorSource> source;
    Medium medium;
    bool ok = false;
    DriveFailure why;
};

Opened openSource(const std::string& sheet, Log* log = nullptr)
{
    CueDriveOptions options;
    options.path = sheet;
    options.log = log;
    Opened o;
    o.source = makeCueSource(options);
    o.ok = o.source->open(o.medium, o.why);
    return o;
}

Bytes readSectors(SectorSource& source, Frame first, int count)
{
    Bytes out(static_cast<std::size_t>(count) * kBytesPerSector);
    EXPECT_TRUE(source.read(first, count, out.data())) << "at " << first;
    return out;
}

TEST_F(CueImage, EveryKindOfRipMakesTheSameDisc)
{
    writeRips();
    const std::string sheets[] = {
        write("bin.cue", perDiscSheet("disc.bin", "BINARY")),
        write("motorola.cue", perDiscSheet("disc.raw", "MOTOROLA")),
        write("flac.cue", perDiscSheet("disc.flac", "FLAC")),
        write("tracks.cue", perTrackSheet()),
    };
    for (const std::string& sheet : sheets) {
        SCOPED_TRACE(sheet);
        Opened o = openSource(sheet);
        ASSERT_TRUE(o.ok) << errorMessage(o.why);
        ASSERT_EQ(o.medium.disc.tracks.size(), std::size(kTrackFrames));
        Frame start = kFirstTrackStart;
        for (std::size_t t = 0; t < std::size(kTrackFrames); ++t) {
            EXPECT_EQ(o.medium.disc.tracks[t].number, static_cast<int>(t + 1));
            EXPECT_EQ(o.medium.disc.tracks[t].start, start);
            EXPECT_EQ(o.medium.disc.tracks[t].length, kTrackFrames[t]);
            start += kTrackFrames[t];
        }
        // Across both boundaries in one read, and every sector.
        const Frame total = start - kFirstTrackStart;
        EXPECT_EQ(readSectors(*o.source, kFirstTrackStart, total), samples);
        Bytes out(kBytesPerSector);
        EXPECT_FALSE(o.source->read(start, 1, out.data())) << "a read past the end of the data";
        o.source->close();
    }
}

TEST_F(CueImage, GapsHiddenAudioAndCdText)
{
    writeRips();
    // Track 1 starts 1 s into the file: that second lies before it, from
    // 00:02:00 on. Track 2 has 10 frames of INDEX 00 in the file, a PREGAP
    // of 20 and, after its data, a POSTGAP of 30.
    const Frame hidden = 75;
    const Frame index0 = 10;
    const std::string sheet = write("gaps.cue", "TITLE \"Gaps\"\nPERFORMER \"Demo\"\nFILE \"disc.bin\" BINARY\n"
                                                "  TRACK 01 AUDIO\n    TITLE \"One\"\n    PERFORMER \"P1\"\n"
                                                "    INDEX 01 00:01:00\n"
                                                "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    PREGAP 00:00:20\n"
                                                "    INDEX 00 00:01:65\n    INDEX 01 00:02:00\n    POSTGAP 00:00:30\n"
                                                "  TRACK 03 AUDIO\n    INDEX 01 00:05:00\n");
    Opened o = openSource(sheet);
    ASSERT_TRUE(o.ok) << errorMessage(o.why);
    const Disc& disc = o.medium.disc;
    EXPECT_EQ(disc.title, "Gaps");
    EXPECT_EQ(disc.performer, "Demo");
    ASSERT_EQ(disc.tracks.size(), 3u);
    EXPECT_EQ(disc.tracks[0].title, "One");
    EXPECT_EQ(disc.tracks[0].performer, "P1");
    EXPECT_EQ(disc.tracks[1].title, "Two");

    const Frame one = kFirstTrackStart + hidden;
    const Frame two = one + (150 - hidden - index0) + 20 + index0;
    const Frame three = two + (375 - 150) + 30;
    EXPECT_EQ(disc.tracks[0].start, one);
    EXPECT_EQ(disc.tracks[1].start, two);
    EXPECT_EQ(disc.tracks[2].start, three);
    EXPECT_EQ(disc.tracks[2].length, 525 - 375);

    const auto file = [&](Frame from, Frame count) {
        const auto at = samples.begin() + std::ptrdiff_t{from} * kBytesPerSector;
        return Bytes(at, at + std::ptrdiff_t{count} * kBytesPerSector);
    };
    const Bytes silence(20 * kBytesPerSector, 0);
    EXPECT_EQ(readSectors(*o.source, kFirstTrackStart, hidden), file(0, hidden)) << "the audio before track 1";
    EXPECT_EQ(readSectors(*o.source, two - index0 - 20, 20), silence) << "PREGAP";
    EXPECT_EQ(readSectors(*o.source, two - index0, index0), file(150 - index0, index0)) << "INDEX 00";
    EXPECT_EQ(readSectors(*o.source, two, 5), file(150, 5));
    EXPECT_EQ(readSectors(*o.source, three - 30, 20), silence) << "POSTGAP";
    EXPECT_EQ(readSectors(*o.source, three, 5), file(375, 5));
    o.source->close();
}

TEST_F(CueImage, AFileFoundUnderAnotherNameIsSaid)
{
    writeRips();
    fs::rename(dir / "disc.bin", dir / "Disc.BIN");
    test::CapturedLog log;
    Opened o = openSource(write("disc.cue", perDiscSheet("disc.bin", "BINARY")), &log);
    ASSERT_TRUE(o.ok) << errorMessage(o.why);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"using Disc.BIN for disc.bin"});
    o.source->close();
}

// --- Played through the command layer, heard by SDL's disk driver ---------

class CueDevice {
public:
    explicit CueDevice(const std::string& sheet, const fs::path& dir, PlaybackOptions extra = {})
    {
        file = (dir / "heard.raw").string();
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        CueDriveOptions options;
        static_cast<PlaybackOptions&>(options) = std::move(extra);
        options.path = sheet;
        options.log = &log;
        auto owned = std::make_unique<CueDrive>(std::move(options));
        drive = owned.get();
        layer = std::make_unique<CommandLayer>(std::move(owned), std::string(), CommandLayerOptions{.log = &log, .tracePath = {}});
    }
    std::pair<int, std::string> send(const std::string& command)
    {
        char buffer[128] = {};
        const int code = layer->send(command, buffer, sizeof buffer);
        return {code, buffer};
    }
    std::string reply(const std::string& command)
    {
        auto [code, text] = send(command);
        EXPECT_EQ(code, 0) << command;
        return text;
    }
    std::size_t heardBytes() const
    {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        return ec ? 0 : static_cast<std::size_t>(size);
    }
    // Until the drive has stopped and the output has written a little
    // silence after everything it was given.
    bool waitForEnd()
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        DriveStatus s;
        while (!(drive->status(s) && s.mode == DriveMode::Stopped))
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(5ms);
        const std::size_t now = heardBytes();
        while (heardBytes() < now + 6 * 4096)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(5ms);
        return true;
    }

    std::string file;
    test::CapturedLog log;
    CueDrive* drive = nullptr;
    std::unique_ptr<CommandLayer> layer;
};

// The first sample of `heard` that is not silence.
std::size_t firstSound(const Bytes& heard, std::size_t from = 0)
{
    for (std::size_t i = from; i + kBytesPerSample <= heard.size(); i += kBytesPerSample)
        if (heard[i] || heard[i + 1] || heard[i + 2] || heard[i + 3])
            return i;
    return npos;
}

TEST_F(CueImage, WavPerTrackAndFlacPerDiscPlayBitExact)
{
    writeRips();
    // From one WAV into the next, and from inside the FLAC across a track.
    struct Case {
        std::string sheet;
        Frame boundary;
    };
    const Case cases[] = {
        {write("tracks.cue", perTrackSheet()), kFirstTrackStart + kTrackFrames[0]},
        {write("flac.cue", perDiscSheet("disc.flac", "FLAC")), kFirstTrackStart + kTrackFrames[0] + kTrackFrames[1]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        CueDevice dev(c.sheet, dir);
        ASSERT_EQ(dev.send("open cdaudio").first, 0) << (dev.log.messages().empty() ? "" : dev.log.messages()[0]);
        const Frame from = c.boundary - 40;
        const Frame end = c.boundary + 40;
        ASSERT_TRUE(dev.drive->play(from, end));
        ASSERT_TRUE(dev.waitForEnd());
        DriveStatus s;
        ASSERT_TRUE(dev.drive->status(s));
        EXPECT_EQ(s.position, end);
        dev.layer.reset();  // the output closed: every sample is in the file

        const Bytes heard = readFile(dev.file);
        const auto expected = Bytes(samples.begin() + std::ptrdiff_t{from - kFirstTrackStart} * kBytesPerSector,
                                    samples.begin() + std::ptrdiff_t{end - kFirstTrackStart} * kBytesPerSector);
        const std::size_t lead = firstSound(expected);
        ASSERT_LT(lead, static_cast<std::size_t>(kBytesPerSector)) << "the cut should sound at once";
        const std::size_t at = firstSound(heard);
        ASSERT_NE(at, npos) << "nothing was heard";
        ASSERT_GE(heard.size(), at + expected.size() - lead);
        EXPECT_TRUE(std::equal(expected.begin() + std::ptrdiff_t(lead), expected.end(), heard.begin() + std::ptrdiff_t(at)))
            << "heard differs from the rip";
        EXPECT_EQ(firstSound(heard, at + expected.size() - lead), npos) << "sound after the end";
        std::remove(dev.file.c_str());
    }
}

TEST_F(CueImage, ASheetStartingAtTrackFivePlaysAsTracksOneToThree)
{
    writeRips();
    std::string sheet = perDiscSheet("disc.bin", "BINARY");
    for (const char* from : {"TRACK 01", "TRACK 02", "TRACK 03"}) {
        const std::string to = "TRACK 0" + std::to_string(from[7] - '0' + 4);
        sheet.replace(sheet.find(from), std::strlen(from), to);
    }
    CueDevice dev(write("five.cue", sheet), dir);
    ASSERT_EQ(dev.send("open cdaudio").first, 0);
    EXPECT_EQ(dev.reply("status cdaudio number of tracks"), "3");
    EXPECT_EQ(dev.reply("status cdaudio position"), "01:00:00:00");
    EXPECT_EQ(dev.reply("status cdaudio position track 2"), "02:00:00:00");
    EXPECT_EQ(dev.reply("status cdaudio length track 3"), "00:02:00");
    EXPECT_EQ(dev.send("status cdaudio length track 5").first, kOutOfRange);
    EXPECT_EQ(dev.send("seek cdaudio to 2").first, 0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (dev.reply("status cdaudio mode") != "stopped" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(dev.reply("status cdaudio position"), "02:00:00:00");
}

// --- What is refused -----------------------------------------------------

// Ends the test binary if a case does not finish in time: an open that
// hangs must fail the run, not stall it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                std::fprintf(stderr, "watchdog: the test hung\n");
                std::_Exit(1);
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

TEST_F(CueImage, FilesThatCannotPlayAreRefusedWithTheReason)
{
    const Watchdog watchdog(60s);
    writeRips();
    ASSERT_EQ(::mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.bin");
    const auto mono = Bytes(samples.begin(), samples.begin() + 150 * kBytesPerSector);
    writeSound(dir / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, mono.data(), mono.size(), kSampleRate, 1);
    writeSound(dir / "fast.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, mono.data(), mono.size(), 48000);
    writeSound(dir / "deep.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, mono.data(), mono.size());
    write("noise.wav", "RIFF this is not a sound file at all");

    const auto oneTrack = [](const std::string& file, const std::string& type) {
        return "FILE \"" + file + "\" " + type + "\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    };
    struct Case {
        std::string name;
        std::string sheet;
        std::string why;
    };
    const Case cases[] = {
        {"fifo", oneTrack("fifo.bin", "BINARY"), "'fifo.bin' is not a regular file"},
        {"directory", oneTrack("folder.bin", "BINARY"), "'folder.bin' is not a regular file"},
        {"missing", oneTrack("gone.wav", "WAVE"), "no file 'gone.wav' beside the sheet"},
        {"mono", oneTrack("mono.wav", "WAVE"), "mono.wav is WAV (Microsoft), 44100 Hz 16-bit mono; only 44.1 kHz 16-bit stereo plays"},
        {"rate", oneTrack("fast.wav", "WAVE"), "fast.wav is WAV (Microsoft), 48000 Hz 16-bit stereo; only 44.1 kHz 16-bit stereo plays"},
        {"depth", oneTrack("deep.flac", "FLAC"), "deep.flac is FLAC (Free Lossless Audio Codec), 44100 Hz 24-bit stereo; only 44.1 kHz 16-bit stereo plays"},
        {"garbage", oneTrack("noise.wav", "WAVE"), "noise.wav: not a sound file libsndfile can read ("},
        {"past the end", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 10:00:00\n",
         "track 2 starts past the end of disc.bin"},
        {"at the end", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:07:00\n",
         "track 2 starts past the end of the data"},
        {"bad sheet", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n", "line 2: track 1 has no INDEX 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sheet = write(c.name + ".cue", c.sheet);
        CueDevice dev(sheet, dir);
        EXPECT_EQ(dev.send("open cdaudio").first, kOpenFailed);
        const auto told = dev.log.messages();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].starts_with("cannot open the CD audio device: " + sheet + ": " + c.why)) << told[0];
        EXPECT_EQ(dev.send("status cdaudio mode").first, kNotOpen);
    }
}

TEST_F(CueImage, AnOpenThatDoesNotAnswerFailsInBoundedTime)
{
    const Watchdog watchdog(60s);
    writeRips();
    // The device thread stuck in its open until the test lets go.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        bool left = false;
    };
    auto gate = std::make_shared<Gate>();
    PlaybackOptions options;
    options.answerLimit = 300ms;
    options.openFault = [gate] {
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->released; });
        gate->left = true;
        gate->changed.notify_all();
    };
    const std::string sheet = write("disc.cue", perDiscSheet("disc.bin", "BINARY"));
    {
        CueDevice dev(sheet, dir, options);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(dev.send("open cdaudio").first, kOpenFailed);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
        EXPECT_EQ(dev.log.messages(), std::vector<std::string>{"cannot open the CD audio device: " + sheet + ": the drive did not answer"});
        EXPECT_EQ(dev.send("open cdaudio").first, kOpenFailed) << "a second open on the stuck drive";
    }
    // Let the stuck thread go and see it finish before the fixture ends.
    std::unique_lock lock(gate->mutex);
    gate->released = true;
    gate->changed.notify_all();
    EXPECT_TRUE(gate->changed.wait_for(lock, 20s, [&] { return gate->left; }));
}

}  // namespace
