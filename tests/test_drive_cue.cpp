// The cue-sheet drive: how a sheet's files become a disc, rips played
// bit-exact through SDL's disk driver, and the files it refuses. Fixtures
// are cut from the demo image's samples and written per test with
// libsndfile.

#include "captured_log.h"
#include "demo_disc.h"
#include "device/command_layer.h"
#include "device/errors.h"
#include "drive/drive_cue.h"
#include "drive/drive_libraries.h"
#include "drive_test_support.h"

#include "common/shared_library.h"

#include "cd_text_packs.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace tolvane;
using namespace std::chrono_literals;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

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
    ASSERT_TRUE(libsndfile().load()) << libsndfile().error();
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
        ASSERT_TRUE(o.ok) << driveFailureText(o.why);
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

TEST_F(CueImage, ACdTextFileFillsWhatTheSheetLeavesOpen)
{
    writeRips();
    test::CdTextPacks packs;
    packs.add(0, 0x80, {"Disco", "Uno", "Dos", "Tres"});
    packs.add(0, 0x81, {"Banda", "", "", "Invitada"});
    packs.add(1, 0x80, {"Disc", "One", "Two", "Three"});
    packs.finish(0, 0x00, 1, 3, {0x0A, 0x09});
    packs.finish(1, 0x00, 1, 3, {0x0A, 0x09});
    const std::vector<std::uint8_t> cdt = packs.withHeader();
    writeBytes("disc.cdt", cdt.data(), cdt.size());
    const std::string sheet = write("text.cue", "CDTEXTFILE \"C:\\rips\\disc.cdt\"\nFILE \"disc.bin\" BINARY\n"
                                                "  TRACK 01 AUDIO\n    TITLE \"From the sheet\"\n    INDEX 01 00:00:00\n"
                                                "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n"
                                                "  TRACK 03 AUDIO\n    INDEX 01 00:05:00\n");
    for (const auto& [language, second] : {std::pair{"en", "Two"}, std::pair{"es", "Dos"}, std::pair{"", "Dos"}}) {
        CueDriveOptions options;
        options.path = sheet;
        options.language = language;
        auto source = makeCueSource(options);
        Medium medium;
        DriveFailure why;
        ASSERT_TRUE(source->open(medium, why)) << driveFailureText(why);
        const Disc& disc = medium.disc;
        ASSERT_EQ(disc.tracks.size(), 3u);
        EXPECT_EQ(disc.tracks[0].title, "From the sheet") << "the sheet's own text wins";
        EXPECT_EQ(disc.tracks[1].title, second) << language;
        source->close();
    }
    CueDriveOptions spanish;
    spanish.path = sheet;
    spanish.language = "es";
    auto source = makeCueSource(spanish);
    Medium medium;
    DriveFailure why;
    ASSERT_TRUE(source->open(medium, why));
    EXPECT_EQ(medium.disc.title, "Disco");
    EXPECT_EQ(medium.disc.performer, "Banda");
    EXPECT_EQ(medium.disc.tracks[2].performer, "Invitada");
    source->close();

    // Each character set the disc may use comes out as UTF-8.
    const struct {
        const char* name;
        std::uint8_t charset;
        bool doubleByte;
        std::string written;
        std::string read;
    } sets[] = {
        {"latin1", 0x00, false, "Canci\xF3n", "Canci\xC3\xB3n"},
        {"ascii", 0x01, false, "Plain", "Plain"},
        {"msjis", 0x80, true, "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
    };
    for (const auto& set : sets) {
        test::CdTextPacks one;
        one.add(0, 0x80, {set.written, set.written}, set.doubleByte);
        one.finish(0, set.charset, 1, 1, {0x09});
        const std::vector<std::uint8_t> file = one.bytes();  // without the header, as some writers leave it
        writeBytes(std::string(set.name) + ".cdt", file.data(), file.size());
        const std::string named = write(std::string(set.name) + ".cue", "CDTEXTFILE " + std::string(set.name) +
                                                                           ".cdt\nFILE \"disc.bin\" BINARY\n"
                                                                           "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
        Opened o = openSource(named);
        ASSERT_TRUE(o.ok) << driveFailureText(o.why);
        EXPECT_EQ(o.medium.disc.title, set.read) << set.name;
        EXPECT_EQ(o.medium.disc.tracks[0].title, set.read) << set.name;
    }

    // A CD-TEXT file that is not there costs only the titles.
    const std::string missing = write("missing.cue", "CDTEXTFILE gone.cdt\nFILE \"disc.bin\" BINARY\n"
                                                     "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    Opened o = openSource(missing);
    EXPECT_TRUE(o.ok) << driveFailureText(o.why);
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
    ASSERT_TRUE(o.ok) << driveFailureText(o.why);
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

TEST_F(CueImage, WhatWasPutRightIsSaid)
{
    writeRips();
    fs::rename(dir / "disc.bin", dir / "Disc.BIN");
    test::CapturedLog log;
    Opened o = openSource(write("disc.cue", perDiscSheet("disc.bin", "BINARY")), &log);
    ASSERT_TRUE(o.ok) << driveFailureText(o.why);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"using Disc.BIN for disc.bin"});
    o.source->close();

    // A title cut to its limit: one line, and the disc is there.
    test::CapturedLog cutLog;
    std::string longTitle = perDiscSheet("Disc.BIN", "BINARY");
    longTitle.replace(longTitle.find("Cut"), 3, std::string(600, 'x'));
    Opened cut = openSource(write("long.cue", longTitle), &cutLog);
    ASSERT_TRUE(cut.ok) << driveFailureText(cut.why);
    EXPECT_EQ(cut.medium.disc.title, std::string(512, 'x'));
    EXPECT_EQ(cutLog.messages(), std::vector<std::string>{"long.cue, line 1: TITLE longer than 512 bytes, cut"});
    cut.source->close();
}

// --- Played through the command layer, heard by SDL's disk driver ---------

class CueDevice : public CommandSender {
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
        const std::size_t now = fileSize(file);
        while (fileSize(file) < now + 6 * 4096)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(5ms);
        return true;
    }

    std::string file;
    test::CapturedLog log;
    CueDrive* drive = nullptr;
};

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
        ASSERT_LT(lead, static_cast<std::size_t>(kSamplesPerSector)) << "the cut should sound at once";
        const std::size_t at = firstSound(heard);
        ASSERT_NE(at, npos) << "nothing was heard";
        const std::size_t count = test::samples(expected) - lead;
        EXPECT_EQ(firstDifference(heard, at, expected, lead, count), npos) << "heard differs from the rip";
        EXPECT_EQ(firstSound(heard, at + count), npos) << "sound after the end";
        std::remove(dev.file.c_str());
    }
}

namespace {

// A second of a cosine tone in both channels, as a disc holds it.
Bytes toneSecond(double hz, double amplitude = 12000)
{
    Bytes pcm;
    for (int n = 0; n < kSampleRate; ++n) {
        const double v = amplitude * std::cos(2 * std::numbers::pi * hz * n / kSampleRate);
        const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v)));
        for (int channel = 0; channel < 2; ++channel) {
            pcm.push_back(static_cast<std::uint8_t>(bits & 0xFF));
            pcm.push_back(static_cast<std::uint8_t>(bits >> 8));
        }
    }
    return pcm;
}

// The left channel's level over samples [from, to) of `pcm`, in dB.
double levelDb(const Bytes& pcm, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t n = from; n < to; ++n) {
        const double v = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[4 * n] | pcm[4 * n + 1] << 8));
        sum += v * v;
    }
    return 10 * std::log10(sum / static_cast<double>(to - from));
}

}  // namespace

TEST_F(CueImage, FlaggedTonesAreHeardDeemphasisedAndTheUnflaggedTrackBitExact)
{
    // 1 kHz and 10 kHz flagged pre-emphasised, then 10 kHz without the flag.
    Bytes disc = toneSecond(1000);
    for (const Bytes& more : {toneSecond(10000), toneSecond(10000)})
        disc.insert(disc.end(), more.begin(), more.end());
    writeBytes("tones.bin", disc.data(), disc.size());
    const std::string sheet = write("tones.cue", "FILE \"tones.bin\" BINARY\n"
                                                 "  TRACK 01 AUDIO\n    FLAGS PRE\n    INDEX 01 00:00:00\n"
                                                 "  TRACK 02 AUDIO\n    FLAGS DCP PRE\n    INDEX 01 00:01:00\n"
                                                 "  TRACK 03 AUDIO\n    INDEX 01 00:02:00\n");
    const std::size_t second = kSampleRate;
    for (const bool deemphasis : {true, false}) {
        SCOPED_TRACE(deemphasis ? "de-emphasis on" : "Deenfasis=0");
        PlaybackOptions extra;
        extra.deemphasis = deemphasis;
        CueDevice dev(sheet, dir, extra);
        ASSERT_EQ(dev.send("open cdaudio").first, 0);
        ASSERT_TRUE(dev.drive->play(kFirstTrackStart, kFirstTrackStart + 3 * 75));
        ASSERT_TRUE(dev.waitForEnd());
        dev.layer.reset();
        const Bytes heard = readFile(dev.file);
        const std::size_t at = firstSound(heard);
        ASSERT_NE(at, npos) << "nothing was heard";
        ASSERT_GE(test::samples(heard), at + 3 * second);
        const Bytes played(heard.begin() + static_cast<std::ptrdiff_t>(at * kBytesPerSample),
                           heard.begin() + static_cast<std::ptrdiff_t>((at + 3 * second) * kBytesPerSample));
        const double low = levelDb(played, 2000, second - 2000);
        const double high = levelDb(played, second + 2000, 2 * second - 2000);
        if (deemphasis) {
            EXPECT_NEAR(high - low, -7.2, 0.2) << "10 kHz against 1 kHz";
            EXPECT_EQ(firstDifference(played, 2 * second, disc, 2 * second, second), npos) << "the unflagged track";
        } else {
            EXPECT_EQ(firstDifference(played, 0, disc, 0, 3 * second), npos) << "everything as on the disc";
        }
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

// --- Damaged and cut-short files -----------------------------------------

// `samples` from disc frame `from` to `end`, with the file frames `silent`
// (disc frames) played as silence.
Bytes expectedWindow(const Bytes& samples, Frame from, Frame end, std::pair<Frame, Frame> silent = {0, 0})
{
    Bytes out(samples.begin() + std::ptrdiff_t{from - kFirstTrackStart} * kBytesPerSector,
              samples.begin() + std::ptrdiff_t{end - kFirstTrackStart} * kBytesPerSector);
    for (Frame f = std::max(from, silent.first); f < std::min(end, silent.second); ++f)
        std::memset(out.data() + std::size_t(f - from) * kBytesPerSector, 0, kBytesPerSector);
    return out;
}

// Plays from `from` to `end` and checks that exactly `expected` was heard.
void expectPlayed(CueDevice& dev, Frame from, Frame end, const Bytes& expected)
{
    const std::size_t before = samples(readFile(dev.file));
    ASSERT_TRUE(dev.drive->play(from, end));
    ASSERT_TRUE(dev.waitForEnd());
    const Bytes heard = readFile(dev.file);
    const std::size_t lead = firstSound(expected);
    ASSERT_LT(lead, static_cast<std::size_t>(kSamplesPerSector)) << "the window should sound at once";
    const std::size_t at = firstSound(heard, before);
    ASSERT_NE(at, npos) << "nothing was heard";
    const std::size_t count = samples(expected) - lead;
    const std::size_t differs = firstDifference(heard, at, expected, lead, count);
    EXPECT_EQ(differs, npos) << "heard differs at sample " << differs << " of " << count;
    EXPECT_EQ(firstSound(heard, at + count), npos) << "sound after the end";
}

TEST_F(CueImage, ADamagedFlacLosesOnlyItsDamagedSectors)
{
    writeRips();
    const fs::path flac = dir / "disc.flac";
    {
        std::fstream f(flac, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(fs::file_size(flac) / 2));
        f << std::string(64, '\x55');
    }
    const std::string sheet = write("flac.cue", perDiscSheet("disc.flac", "FLAC"));
    const Frame total = static_cast<Frame>(samples.size() / kBytesPerSector);

    // Read as the engine reads, chunk by chunk, twice over.
    test::CapturedLog log;
    Opened o = openSource(sheet, &log);
    ASSERT_TRUE(o.ok) << driveFailureText(o.why);
    std::pair<Frame, Frame> damaged{0, 0};  // disc frames
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Bytes read;
        for (Frame f = 0; f < total; f += 24) {
            const Bytes chunk = readSectors(*o.source, kFirstTrackStart + f, std::min<Frame>(24, total - f));
            read.insert(read.end(), chunk.begin(), chunk.end());
        }
        ASSERT_EQ(read.size(), samples.size());
        std::vector<Frame> differing;
        for (Frame f = 0; f < total; ++f)
            if (std::memcmp(&read[std::size_t(f) * kBytesPerSector], &samples[std::size_t(f) * kBytesPerSector],
                            kBytesPerSector) != 0)
                differing.push_back(kFirstTrackStart + f);
        ASSERT_FALSE(differing.empty()) << "the damage did not reach the sound";
        const std::pair<Frame, Frame> run{differing.front(), differing.back() + 1};
        // A FLAC block of 4096 samples spans at most 8 sectors; one more
        // for the damage reaching into the next block.
        EXPECT_LE(run.second - run.first, 16) << "more than the damaged blocks lost";
        EXPECT_EQ(static_cast<Frame>(differing.size()), run.second - run.first) << "one spot, one run";
        if (round == 0)
            damaged = run;
        EXPECT_EQ(run, damaged) << "a later read differs";
        EXPECT_EQ(read, expectedWindow(samples, kFirstTrackStart, kFirstTrackStart + total, damaged))
            << "the damage is not silence, or the rest is not exact";
    }
    EXPECT_EQ(log.messages(), std::vector<std::string>{"disc.flac cannot be read at " +
                                                       msfText(damaged.first - kFirstTrackStart) +
                                                       " (damaged or cut short); that part plays as silence"});
    o.source->close();

    // Heard, twice: the damage as silence, all around it exact.
    CueDevice dev(sheet, dir);
    ASSERT_EQ(dev.send("open cdaudio").first, 0);
    const Frame from = std::max(kFirstTrackStart, damaged.first - 40);
    const Frame end = std::min(kFirstTrackStart + total, damaged.second + 40);
    for (int play = 0; play < 2; ++play) {
        SCOPED_TRACE(play);
        expectPlayed(dev, from, end, expectedWindow(samples, from, end, damaged));
    }
    EXPECT_EQ(dev.log.matching("cannot be read at").size(), 1u);
}

TEST_F(CueImage, AFileCutShortWhilePlayingLosesOnlyWhatIsGone)
{
    writeRips();
    const Frame two = kFirstTrackStart + kTrackFrames[0];
    const Frame three = two + kTrackFrames[1];
    struct Case {
        const char* name;
        std::string sheet;
        std::string file;
        Frame fileStart;  // disc frame of the file's first frame
        Frame fileEnd;    // and of its end
        Frame kept;       // frames left in the file
        Frame from, end;  // the play across the cut
    };
    const Case cases[] = {
        {"BIN", perDiscSheet("disc.bin", "BINARY"), "disc.bin", kFirstTrackStart, three + kTrackFrames[2], 300,
         kFirstTrackStart + 260, kFirstTrackStart + 340},
        {"WAV per track", perTrackSheet(), "track02.wav", two, three, 100, two - 40, three + 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CueDevice dev(write("cut.cue", c.sheet), dir);
        ASSERT_EQ(dev.send("open cdaudio").first, 0);
        // A little of the file played first: it is open, its decoder under way.
        const Frame warm = c.fileStart + 10;
        expectPlayed(dev, warm, warm + 20, expectedWindow(samples, warm, warm + 20));

        const fs::path path = dir / c.file;
        const std::uintmax_t header = fs::file_size(path) % kBytesPerSector;  // a WAV's; none for a BIN
        fs::resize_file(path, header + std::uintmax_t(c.kept) * kBytesPerSector);
        const std::pair<Frame, Frame> gone{c.fileStart + c.kept, c.fileEnd};
        expectPlayed(dev, c.from, c.end, expectedWindow(samples, c.from, c.end, gone));
        expectPlayed(dev, warm, warm + 20, expectedWindow(samples, warm, warm + 20));
        EXPECT_EQ(dev.log.messages(), std::vector<std::string>{c.file + " cannot be read at " + msfText(c.kept) +
                                                               " (damaged or cut short); that part plays as silence"});
        dev.layer.reset();
        std::remove(dev.file.c_str());
        writeRips();
    }
}

// --- Only the files that play are open -----------------------------------

std::size_t openDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST_F(CueImage, ARipOfNinetyNineFilesHoldsOnlyThePlayingAndTheNextOpen)
{
    constexpr int kFiles = 99;
    constexpr Frame kFileFrames = 10;
    std::string sheet;
    Bytes disc;
    for (int t = 1; t <= kFiles; ++t) {
        const std::string name = (t < 10 ? "0" : "") + std::to_string(t) + ".flac";
        const std::uint8_t* cut = samples.data() + std::size_t(t % 40) * kFileFrames * kBytesPerSector;
        writeSound(dir / name, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, cut, kFileFrames * kBytesPerSector);
        disc.insert(disc.end(), cut, cut + kFileFrames * kBytesPerSector);
        sheet += "FILE \"" + name + "\" FLAC\n  TRACK " + std::to_string(t) + " AUDIO\n    INDEX 01 00:00:00\n";
    }
    const std::string path = write("rip.cue", sheet);
    const std::size_t before = openDescriptors();

    // Sector by sector: each file opened when read, with the one after it.
    {
        Opened o = openSource(path);
        ASSERT_TRUE(o.ok) << driveFailureText(o.why);
        EXPECT_EQ(openDescriptors(), before) << "files held open after the sheet was checked";
        for (const int file : {0, 1, 2, 50, 97, 98, 3}) {
            SCOPED_TRACE(file);
            const Frame at = kFirstTrackStart + file * kFileFrames;
            const Bytes read = readSectors(*o.source, at, kFileFrames);
            EXPECT_TRUE(std::equal(read.begin(), read.end(), disc.begin() + std::ptrdiff_t(file) * kFileFrames * kBytesPerSector));
            EXPECT_EQ(openDescriptors(), before + (file + 1 < kFiles ? 2 : 1));
        }
        o.source->close();
        EXPECT_EQ(openDescriptors(), before);
    }

    // Played across three files, heard exact, with a handful open all along.
    CueDevice dev(path, dir);
    ASSERT_EQ(dev.send("open cdaudio").first, 0);
    const Frame from = kFirstTrackStart + 5;
    const Frame end = kFirstTrackStart + 3 * kFileFrames - 5;
    std::size_t most = 0;
    std::atomic<bool> done = false;
    std::thread counter([&] {
        while (!done) {
            most = std::max(most, openDescriptors());
            std::this_thread::sleep_for(1ms);
        }
    });
    expectPlayed(dev, from, end, Bytes(disc.begin() + 5 * kBytesPerSector, disc.begin() + (3 * kFileFrames - 5) * kBytesPerSector));
    done = true;
    counter.join();
    EXPECT_LE(most, before + 8) << "descriptors open while playing";
}

}  // namespace
