// The libcdio drive on TOC files over the demo images, heard through SDL's disk driver: the
// file it writes is exactly what went to the sound device, with silence
// wherever the output was paused or starved.

#include "captured_log.h"
#include "demo_disc.h"
#include "demo_toc.h"
#include "device/command_layer.h"
#include "device/errors.h"
#include "drive/drive_cdio.h"
#include "drive/drive_cue.h"
#include "drive_test_support.h"
#include "player_fixture.h"

#include <gtest/gtest.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace tolvane;
using namespace std::chrono_literals;
using namespace tolvane::test;

namespace {

const std::string kDemoDir = TOLVANE_DEMO_DIR;
const std::string kDemoCue = kDemoDir + "/demo.cue";
const std::string kDemoToc = test::demoToc(kDemoDir).demoFile;
const std::string kMixedToc = test::demoToc(kDemoDir).mixedFile;

// How the disk driver's file runs behind the sound: the buffer it took last
// is the one "under the loudspeaker", so what is heard may lie that far behind
// what it took; and the file is written through a 4 KiB stdio buffer, so what
// it took may lie that far beyond the file.
constexpr std::int64_t kDeviceBuffer = 2048;  // samples, as the SDL output asks for
constexpr std::int64_t kFileLag = 4096 / kBytesPerSample;

// Sample index inside a demo .bin of an absolute disc sample.
std::size_t binSample(std::int64_t discSample)
{
    return static_cast<std::size_t>(discSample - std::int64_t{kFirstTrackStart} * kSamplesPerSector);
}

std::int64_t discSample(Frame frame)
{
    return std::int64_t{frame} * kSamplesPerSector;
}

Frame demoStart(std::size_t index)
{
    return kFirstTrackStart + demo::demo_track_start(index);
}

// A command layer on a libcdio drive for `image`, heard through SDL's disk
// driver into a file of the test's own.
class CdioDevice : public CommandSender {
public:
    enum class Sound { DiskFile, AsSet };  // AsSet: SDL's variables as the test left them

    explicit CdioDevice(const std::string& image, CdioOptions options = {}, bool openIt = true,
                        Sound sound = Sound::DiskFile)
    {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        file = testing::TempDir() + "tolvane-" + test->test_suite_name() + "-" + test->name() + "-" +
               std::to_string(::getpid()) + ".raw";
        // Parameterized tests have slashes in their names.
        std::replace(file.begin() + static_cast<std::ptrdiff_t>(testing::TempDir().size()), file.end(), '/', '_');
        if (sound == Sound::DiskFile) {
            ::setenv("SDL_AUDIODRIVER", "disk", 1);
            ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        }
        options.path = image;
        options.log = &log;
        // A cue sheet is read by our own drive, every other image by libcdio,
        // as the factory decides.
        std::unique_ptr<PlaybackEngine> owned;
        if (image.ends_with(".cue")) {
            CueDriveOptions cue;
            static_cast<PlaybackOptions&>(cue) = options;
            cue.path = image;
            owned = std::make_unique<CueDrive>(std::move(cue));
        } else {
            owned = std::make_unique<CdioDrive>(std::move(options));
        }
        drive = owned.get();
        layer = std::make_unique<CommandLayer>(std::move(owned), std::string(), CommandLayerOptions{.log = &log, .tracePath = {}});
        if (openIt) {
            EXPECT_EQ(send("open cdaudio").first, 0);
        }
    }
    ~CdioDevice()
    {
        layer.reset();
        std::remove(file.c_str());
    }
    CdioDevice(const CdioDevice&) = delete;
    CdioDevice& operator=(const CdioDevice&) = delete;

    DriveStatus status()
    {
        DriveStatus s;
        EXPECT_TRUE(drive->status(s));
        return s;
    }
    bool waitForMode(DriveMode mode)
    {
        return waitFor([&] { return status().mode == mode; });
    }
    // Plays and waits until the output has gone quiet again after it.
    bool waitForEnd()
    {
        return waitForMode(DriveMode::Stopped) && waitForSilence();
    }
    // Waits until everything sent to the sound device has reached the file,
    // by letting a little more silence follow it.
    bool waitForSilence()
    {
        const std::size_t now = fileSize(file);
        return waitFor([&] { return fileSize(file) >= now + 6 * 4096; });
    }
    Bytes output() const { return readFile(file); }

    std::string file;
    test::CapturedLog log;  // what the drive and the layer told the user
    PlaybackEngine* drive = nullptr;
};

// Checks that `out` holds, after its leading silence, exactly the disc's
// samples from `from` for `count` samples, and returns where they started.
// A track may itself begin with silent samples; they count as heard.
std::size_t expectHeard(const Bytes& out, std::size_t searchFrom, const Bytes& bin, std::int64_t from, std::size_t count)
{
    const std::size_t lead = firstSound(bin, binSample(from)) - binSample(from);
    EXPECT_LT(lead, 588u) << "the image should sound within a frame of this position";
    const std::size_t start = firstSound(out, searchFrom);
    EXPECT_NE(start, npos) << "nothing was heard";
    if (start == npos)
        return npos;
    const std::size_t differs = firstDifference(out, start, bin, binSample(from) + lead, count - lead);
    EXPECT_EQ(differs, npos) << "heard differs from the disc at sample " << differs << " of " << count;
    return start - lead;
}

}  // namespace

// --- Table of contents ---------------------------------------------------

// The demo disc in each image format libcdio reads, from one table: its
// table of contents, its CD-TEXT, and a track boundary heard bit for bit.
struct DemoImage {
    const char* format;
    const char* file;
};
const DemoImage kDemoImages[] = {{"cue", "demo.cue"}, {"toc", "demo.toc"}, {"nrg", "demo.nrg"}};

class DemoImageFormat : public testing::TestWithParam<DemoImage> {};

TEST_P(DemoImageFormat, TableCdTextAndATrackBoundaryBitForBit)
{
    const Bytes bin = readFile(kDemoDir + "/demo.bin");
    CdioDevice dev(kDemoDir + "/" + GetParam().file);
    Disc disc;
    ASSERT_TRUE(dev.drive->disc(disc));
    EXPECT_EQ(disc.title, demo::kDiscTitle);
    EXPECT_EQ(disc.performer, demo::kDiscPerformer);
    EXPECT_FALSE(disc.hidden);
    ASSERT_EQ(disc.tracks.size(), demo::kDemoTracks.size());
    for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
        const Track& t = disc.tracks[i];
        EXPECT_EQ(t.number, demo::kDemoTracks[i].number);
        EXPECT_EQ(t.start, demoStart(i));
        EXPECT_EQ(t.length, demo::kDemoTracks[i].sectors);
        EXPECT_TRUE(t.audio);
        EXPECT_EQ(t.title, demo::kDemoTracks[i].title);
        EXPECT_EQ(t.performer, demo::kDemoTracks[i].performer);
    }
    EXPECT_EQ(dev.reply("status cdaudio number of tracks"), "5");
    EXPECT_EQ(dev.reply("status cdaudio length"), msfText(demo::kDemoTotalSectors));
    EXPECT_EQ(dev.reply("status cdaudio length track 4"), msfText(demo::kDemoTracks[3].sectors));
    EXPECT_EQ(dev.reply("status cdaudio mode"), "stopped");
    EXPECT_EQ(dev.reply("status cdaudio position"), "01:00:00:00");

    const Frame boundary = demoStart(3);
    ASSERT_TRUE(dev.drive->play(boundary - 60, boundary + 60));
    ASSERT_TRUE(dev.waitForEnd());
    EXPECT_EQ(dev.status().position, boundary + 60);
    const Bytes out = dev.output();
    const std::size_t at = expectHeard(out, 0, bin, discSample(boundary - 60), 120 * kSamplesPerSector);
    ASSERT_NE(at, npos);
    EXPECT_EQ(firstSound(out, at + 120 * kSamplesPerSector), npos) << "more than was asked for was heard";
}

INSTANTIATE_TEST_SUITE_P(Formats, DemoImageFormat, testing::ValuesIn(kDemoImages),
                         [](const testing::TestParamInfo<DemoImage>& row) { return std::string(row.param.format); });

TEST(CdioDrive, HiddenAudioBeforeTrackOnePlaysAsTrackZero)
{
    const Bytes bin = readFile(kDemoDir + "/hidden.bin");
    CdioDevice dev(kDemoDir + "/hidden.cue");
    Disc disc;
    ASSERT_TRUE(dev.drive->disc(disc));
    ASSERT_TRUE(disc.hidden);
    EXPECT_EQ(disc.hidden->start, kFirstTrackStart);
    EXPECT_EQ(disc.hidden->length, demo::kHiddenSectors);
    ASSERT_EQ(disc.tracks.size(), demo::kHiddenTracks.size());
    EXPECT_EQ(disc.tracks[0].start, kFirstTrackStart + demo::kHiddenSectors);
    EXPECT_EQ(disc.tracks[1].length, demo::kHiddenTracks[1].sectors);

    EXPECT_EQ(dev.reply("status cdaudio number of tracks"), "2");
    EXPECT_EQ(dev.reply("status cdaudio length track 0"), msfText(demo::kHiddenSectors));
    EXPECT_EQ(dev.reply("status cdaudio position"), "01:00:00:00");
    dev.ok("play cdaudio from  0");  // as a typed "0" sends it
    ASSERT_TRUE(waitFor([&] { return dev.status().position >= kFirstTrackStart + 40; }));
    const std::string position = dev.reply("status cdaudio position");
    EXPECT_TRUE(position.starts_with("00:00:00:")) << position;
    dev.ok("stop cdaudio");
    ASSERT_TRUE(dev.waitForSilence());
    expectHeard(dev.output(), 0, bin, discSample(kFirstTrackStart), 30 * kSamplesPerSector);
}

TEST(CdioDrive, ReadsTheMixedDiscsDataTrack)
{
    Disc disc;
    CdioDevice mixed(kMixedToc);
    ASSERT_TRUE(mixed.drive->disc(disc));
    ASSERT_EQ(disc.tracks.size(), 2u);
    EXPECT_TRUE(disc.tracks[0].audio);
    EXPECT_EQ(disc.tracks[0].length, demo::kMixedAudioSectors);
    EXPECT_FALSE(disc.tracks[1].audio);
    EXPECT_EQ(disc.tracks[1].start, kFirstTrackStart + demo::kMixedAudioSectors);
    EXPECT_EQ(disc.tracks[1].title, demo::kMixedDataTitle);
}

// --- Opening -------------------------------------------------------------

TEST(CdioDrive, ATocsPreEmphasisIsrcAndCatalogueNumber)
{
    const std::string stem = testing::TempDir() + "tolvane-flags-" + std::to_string(::getpid());
    std::ofstream(stem + ".bin", std::ios::binary) << std::string(2 * 150 * kBytesPerSector, '\0');
    // libcdio opens the data file by the path as written: an absolute one.
    std::ofstream(stem + ".toc") << "CD_DA\n\nCATALOG \"4006381333931\"\n\n"
                                    "TRACK AUDIO\nPRE_EMPHASIS\nISRC \"USRC17607839\"\nFILE \"" << stem << ".bin\" 00:00:00 00:02:00\n\n"
                                    "TRACK AUDIO\nFILE \"" << stem << ".bin\" 00:02:00 00:02:00\n";
    CdioOptions options;
    options.path = stem + ".toc";
    auto source = makeCdioSource(options);
    Medium medium;
    DriveFailure why;
    ASSERT_TRUE(source->open(medium, why)) << driveFailureText(why);
    const Disc& disc = medium.disc;
    ASSERT_EQ(disc.tracks.size(), 2u);
    EXPECT_EQ(disc.catalog, "4006381333931");
    EXPECT_TRUE(disc.tracks[0].preEmphasis);
    EXPECT_FALSE(disc.tracks[1].preEmphasis);
    EXPECT_EQ(disc.tracks[0].isrc, "USRC17607839");
    EXPECT_EQ(disc.tracks[1].isrc, "");
    source->close();
    std::remove((stem + ".toc").c_str());
    std::remove((stem + ".bin").c_str());
}

TEST(CdioDrive, OpenFailsWithAReasonForWhatIsNoDisc)
{
    const std::string garbage = testing::TempDir() + "tolvane-not-an-image-" + std::to_string(::getpid()) + ".toc";
    {
        std::ofstream(garbage) << "this is no table of contents\n";
    }
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {testing::TempDir(), "neither a CD drive nor a disc image"},
        {"/dev/null", "neither a CD drive nor a disc image"},
        {garbage, "not a disc image libcdio can read (toc or nrg)"},
    };
    for (const Case& c : cases) {
        CdioDevice dev(c.path, {}, false);
        EXPECT_EQ(dev.send("open cdaudio").first, kOpenFailed) << c.path;
        EXPECT_EQ(dev.log.messages(),
                  std::vector<std::string>{"cannot open the CD audio device: " + c.path + ": " + c.reason});
        EXPECT_EQ(dev.send("status cdaudio mode").first, kNotOpen);
    }
    std::remove(garbage.c_str());

    // A name that names nothing is refused before any drive is made.
    DriveFailure why;
    EXPECT_EQ(createDrive("/nonexistent/drive", {}, why), nullptr);
    EXPECT_EQ(why.kind, DriveError::NoSuchDevice);
    EXPECT_EQ(driveFailureText(why), "/nonexistent/drive: no such file or directory");
    EXPECT_EQ(createDrive("sim:abc", {}, why), nullptr);
    EXPECT_EQ(why.kind, DriveError::BadName);
    EXPECT_NE(driveFailureText(why).find("bad track length"), npos) << driveFailureText(why);
    EXPECT_NE(createDrive(kDemoCue, {}, why), nullptr);
    EXPECT_EQ(checkDevicePath(kDemoCue), std::nullopt);
}

TEST(CdioDrive, AnImageWhoseDataFileDoesNotAnswerFailsInBoundedTime)
{
    // libcdio opens a TOC's data file itself, and a FIFO there blocks it.
    const std::string base = testing::TempDir() + "tolvane-fifo-" + std::to_string(::getpid());
    ASSERT_EQ(::mkfifo((base + ".bin").c_str(), 0600), 0);
    std::ofstream(base + ".toc") << "CD_DA\nTRACK AUDIO\nFILE \"" << base << ".bin\" 00:00:00 00:10:00\n";
    CdioOptions options;
    options.answerLimit = 300ms;
#ifdef __SANITIZE_ADDRESS__
    // libcdio's TOC reader leaks what it allocated once the data file turns
    // out empty; LeakSanitizer leaves out that one thread's allocations.
    options.openFault = [] { __lsan_disable(); };
#endif
    {
        CdioDevice dev(base + ".toc", options, false);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(dev.send("open cdaudio").first, kOpenFailed);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
        EXPECT_EQ(dev.log.messages(),
                  std::vector<std::string>{"cannot open the CD audio device: " + base + ".toc: the drive did not answer"});
    }
    // A writer that comes and goes lets the stuck open return; libcdio is
    // then free for the next drive.
    const int writer = ::open((base + ".bin").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(writer, 0);
    if (writer >= 0)
        ::close(writer);
    CdioDevice next(kDemoToc);
    EXPECT_EQ(next.reply("status cdaudio number of tracks"), "5");
    std::remove((base + ".bin").c_str());
    std::remove((base + ".toc").c_str());
}

// --- Playing -------------------------------------------------------------

// Nine seconds: the output's queue holds four, so the ring in front of the
// sound device wraps twice on the way.
TEST(CdioDrive, PlaysTheEndOfATrackBitForBitAndStops)
{
    const Bytes bin = readFile(kDemoDir + "/demo.bin");
    CdioDevice dev(kDemoToc);
    constexpr Frame kHeard = 9 * kFramesPerSecond;
    static_assert(std::int64_t{kHeard} * kSamplesPerSector > 2 * kOutputQueueSamples);
    const Frame end = demoStart(2) + demo::kDemoTracks[2].sectors;
    const Frame start = end - kHeard;
    ASSERT_TRUE(dev.drive->play(start, end));
    ASSERT_TRUE(dev.waitForEnd());
    const DriveStatus s = dev.status();
    EXPECT_EQ(s.mode, DriveMode::Stopped);
    EXPECT_EQ(s.position, end);

    const Bytes out = dev.output();
    const std::size_t count = static_cast<std::size_t>(kHeard) * kSamplesPerSector;
    const std::size_t at = expectHeard(out, 0, bin, discSample(start), count);
    ASSERT_NE(at, npos);
    EXPECT_EQ(firstSound(out, at + count), npos) << "only silence after the track";
}

TEST(CdioDrive, PauseThenPlayGoesOnWithNoGapAndNoRepeat)
{
    const Bytes bin = readFile(kDemoDir + "/demo.bin");
    CdioDevice dev(kDemoToc);
    const Frame start = demoStart(1);
    ASSERT_TRUE(dev.drive->play(start, start + 6 * kFramesPerSecond));
    ASSERT_TRUE(waitFor([&] { return dev.status().position >= start + 60; }));
    dev.ok("pause cdaudio");
    const DriveStatus paused = dev.status();
    EXPECT_EQ(paused.mode, DriveMode::Stopped);
    ASSERT_TRUE(dev.waitForSilence());
    EXPECT_EQ(dev.status().position, paused.position) << "a pause holds the position";

    // Through the command layer, as the player resumes.
    dev.ok("play cdaudio");
    ASSERT_TRUE(waitFor([&] { return dev.status().position >= paused.position + 60; }));
    dev.ok("stop cdaudio");
    ASSERT_TRUE(dev.waitForSilence());

    const Bytes out = dev.output();
    const std::size_t first = firstSound(out);
    ASSERT_NE(first, npos);
    const std::size_t lead = firstSound(bin, binSample(discSample(start))) - binSample(discSample(start));
    const std::size_t gap = silenceFrom(out, first);
    const std::size_t again = firstSound(out, gap);
    ASSERT_NE(again, npos) << "nothing after the pause";
    const std::size_t before = gap - first;
    const std::size_t after = silenceFrom(out, again) - again;

    // The reported pause position is the sample heard last, to the frame.
    const std::int64_t heardAtPause = discSample(start) + static_cast<std::int64_t>(lead + before);
    EXPECT_EQ(paused.position, heardAtPause / kSamplesPerSector);

    const std::size_t from = binSample(discSample(start)) + lead;
    EXPECT_EQ(firstDifference(out, first, bin, from, before), npos);
    // Silent samples of the disc right at the pause are part of the gap.
    std::size_t resume = from + before;
    while (silentAt(bin, resume))
        ++resume;
    EXPECT_LT(resume - (from + before), 64u);
    EXPECT_EQ(firstDifference(out, again, bin, resume, after), npos) << "the sound after the pause does not go on from it";
}

TEST(CdioDrive, MillisecondPositionsLandOnTheirSample)
{
    const Bytes bin = readFile(kDemoDir + "/demo.bin");
    CdioDevice dev(kDemoToc);
    struct Case {
        bool seekFirst;  // "seek cdaudio to" then "play cdaudio", as the player does when stopped
        long long ms;
    };
    const long long track4 = std::int64_t{demoStart(3)} * 1000 / kFramesPerSecond;
    const Case cases[] = {{false, 12345}, {false, track4}, {true, track4 - 1}, {true, 150007}, {false, 2000}};
    dev.ok("set cdaudio time format milliseconds");
    for (const Case& c : cases) {
        const Frame frame = static_cast<Frame>((c.ms * kFramesPerSecond + 500) / 1000);
        const std::size_t before = dev.output().size() / kBytesPerSample;
        if (c.seekFirst) {
            dev.ok("seek cdaudio to " + std::to_string(c.ms));
            ASSERT_TRUE(dev.waitForMode(DriveMode::Stopped));
            EXPECT_EQ(dev.reply("status cdaudio position"), std::to_string(std::int64_t{frame} * 1000 / kFramesPerSecond));
            dev.ok("play cdaudio");
        } else {
            dev.ok("play cdaudio from " + std::to_string(c.ms));
        }
        ASSERT_TRUE(waitFor([&] { return dev.status().position >= frame + 30; })) << c.ms;
        dev.ok("stop cdaudio");
        ASSERT_TRUE(dev.waitForSilence());
        SCOPED_TRACE(c.ms);
        expectHeard(dev.output(), before, bin, discSample(frame), 20 * kSamplesPerSector);
    }
}

TEST(CdioDrive, TrackBoundariesAreGapless)
{
    const Bytes bin = readFile(kDemoDir + "/demo.bin");
    CdioDevice dev(kDemoToc);
    for (std::size_t next : {1u, 2u, 4u}) {
        SCOPED_TRACE(next);
        const Frame boundary = demoStart(next);
        const std::size_t before = dev.output().size() / kBytesPerSample;
        ASSERT_TRUE(dev.drive->play(boundary - 40, boundary + 40));
        ASSERT_TRUE(dev.waitForEnd());
        EXPECT_EQ(dev.status().position, boundary + 40);
        expectHeard(dev.output(), before, bin, discSample(boundary - 40), 80 * kSamplesPerSector);
    }
}

TEST(CdioDrive, TheEndOfTheDiscIsHeardAndThenStopped)
{
    const Bytes bin = readFile(kDemoDir + "/demo.bin");
    CdioDevice dev(kDemoToc);
    const Frame end = kFirstTrackStart + demo::kDemoTotalSectors;
    ASSERT_TRUE(dev.drive->seek(end - 90));
    dev.ok("play cdaudio");  // to the end of the disc, as the command layer works it out
    ASSERT_TRUE(dev.waitForEnd());
    EXPECT_EQ(dev.reply("status cdaudio mode"), "stopped");
    EXPECT_EQ(dev.status().position, end);
    EXPECT_EQ(dev.reply("status cdaudio position"), "05:" + dev.reply("status cdaudio length track 5"));

    const Bytes out = dev.output();
    const std::size_t at = expectHeard(out, 0, bin, discSample(end - 90), 90 * kSamplesPerSector);
    ASSERT_NE(at, npos);
    EXPECT_EQ(firstSound(out, at + 90 * kSamplesPerSector), npos) << "the output goes quiet at the end";
}

TEST(CdioDrive, DataTracksNeverReachTheOutput)
{
    const Bytes bin = readFile(kDemoDir + "/mixed.bin");
    CdioDevice dev(kMixedToc);
    const Frame dataStart = kFirstTrackStart + demo::kMixedAudioSectors;
    EXPECT_EQ(dev.send("play cdaudio from 2").first, kDataTrack);
    EXPECT_FALSE(dev.drive->play(dataStart + 10, dataStart + 100)) << "a play inside the data track";
    // Asked to play on into the data track, the drive stops where the audio does.
    ASSERT_TRUE(dev.drive->play(dataStart - 60, dataStart + 200));
    ASSERT_TRUE(dev.waitForEnd());
    EXPECT_EQ(dev.status().position, dataStart);
    const Bytes out = dev.output();
    const std::size_t at = expectHeard(out, 0, bin, discSample(dataStart - 60), 60 * kSamplesPerSector);
    ASSERT_NE(at, npos);
    EXPECT_EQ(firstSound(out, at + 60 * kSamplesPerSector), npos) << "data was played";
}

TEST(CdioDrive, AnImageTrayOpensAndClosesInPlay)
{
    CdioDevice dev(kDemoToc);
    dev.ok("play cdaudio from 2");
    ASSERT_TRUE(dev.waitForMode(DriveMode::Playing));
    dev.ok("set cdaudio door open");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "open");
    EXPECT_EQ(dev.reply("status cdaudio media present"), "false");
    EXPECT_EQ(dev.send("status cdaudio number of tracks").first, kNoDisc);
    EXPECT_EQ(dev.send("play cdaudio").first, kNoDisc);
    ASSERT_TRUE(dev.waitForSilence());
    const Bytes open = dev.output();
    ASSERT_TRUE(dev.waitForSilence());
    EXPECT_EQ(firstSound(dev.output(), samples(open)), npos) << "sound with the tray open";

    dev.ok("set cdaudio door closed");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "stopped");
    EXPECT_EQ(dev.reply("status cdaudio media present"), "true");
    EXPECT_EQ(dev.reply("status cdaudio position"), "01:00:00:00");
    EXPECT_EQ(dev.reply("status cdaudio number of tracks"), "5");
    dev.ok("play cdaudio");
    EXPECT_TRUE(dev.waitForMode(DriveMode::Playing));
}

TEST(CdioDrive, ThePositionIsTheSampleUnderTheOutput)
{
    const Bytes bin = readFile(kDemoDir + "/demo.bin");
    CdioDevice dev(kDemoToc);
    const Frame start = demoStart(0);
    const std::size_t lead = firstSound(bin, binSample(discSample(start))) - binSample(discSample(start));
    dev.ok("play cdaudio");
    ASSERT_TRUE(dev.waitForMode(DriveMode::Playing));

    // Bracket each report between two looks at the output file: the sample
    // heard lies between what the file held before, less the device buffer,
    // and what it held after, plus what stdio has not written yet. The disc
    // has no silent samples, so silence in the file after the first sound is
    // time the output was starved, which the position does not count.
    const auto heardIn = [](const Bytes& out, std::size_t end) {
        std::int64_t n = 0;
        for (std::size_t i = 0; i < end; ++i)
            n += !silentAt(out, i);
        return n;
    };
    ASSERT_EQ(lead, 0u);
    int bracketed = 0;
    for (int i = 0; i < 25; ++i) {
        std::this_thread::sleep_for(40ms);
        const std::size_t sizeBefore = fileSize(dev.file) / kBytesPerSample;
        const Frame position = dev.status().position;
        const Bytes after = dev.output();
        if (heardIn(after, sizeBefore) == 0)
            continue;  // not sounding yet as far as the file shows
        ++bracketed;
        const std::int64_t low = discSample(start) + heardIn(after, sizeBefore) - kDeviceBuffer;
        const std::int64_t high = discSample(start) + heardIn(after, samples(after)) + kFileLag;
        EXPECT_GE(discSample(position) + kSamplesPerSector - 1, low - kSamplesPerSector) << "behind the sound, report " << i;
        EXPECT_LE(discSample(position), high + kSamplesPerSector) << "ahead of the sound, report " << i;
    }
    EXPECT_GT(bracketed, 10);
}

// A hold of fast-forward through the player: the display runs into track 2
// and the release plays from the time it shows there.
TEST(CdioDrive, AScrubReleaseIsHeardFromTheShownTime)
{
    const Bytes bin = readFile(kDemoDir + "/demo.bin");
    CdioDevice dev(kDemoCue, {}, false);
    test::RecordingSink sink(*dev.layer);
    Channel channel(sink);
    test::FakeHost host;
    test::MapPreferences settings;
    Player player(channel, host, settings);
    ASSERT_TRUE(player.startup(false));
    player.play();  // from the start of the disc
    ASSERT_TRUE(waitFor([&] {
        player.refresh();
        return player.device().mode == DriveMode::Playing;
    }));

    player.pointerPress(El::FastForward, MouseButton::Left, 10, 10);
    for (int ticks = 0; player.face()[El::Track].caption != "02" || player.face()[El::Seconds].caption != "03"; ++ticks) {
        ASSERT_LT(ticks, 100) << "the display never reached 02 00:03";
        player.onTimer(TimerId::ScrubForward);
    }
    ASSERT_EQ(player.face()[El::Minutes].caption, "00");
    sink.sent.clear();
    player.pointerRelease(El::FastForward, MouseButton::Left, 10, 10);
    const long long target = msFromFrames(demoStart(1)) + 3000 + 400;
    ASSERT_GE(sink.sent.size(), 3u);
    EXPECT_EQ(sink.sent[2], "play cdaudio from " + std::to_string(target));

    const Frame frame = framesFromMs(target);
    ASSERT_TRUE(waitFor([&] { return dev.status().position >= frame + 30; }));
    dev.ok("stop cdaudio");
    ASSERT_TRUE(dev.waitForSilence());

    // The disc from its start until the release, then from the shown time.
    const Bytes out = dev.output();
    const std::size_t first = firstSound(out);
    ASSERT_NE(first, npos);
    const std::size_t lead = firstSound(bin, binSample(discSample(demoStart(0)))) - binSample(discSample(demoStart(0)));
    const std::size_t before = firstDifference(out, first, bin, binSample(discSample(demoStart(0))) + lead,
                                               samples(out) - first);
    ASSERT_NE(before, npos) << "the release was not heard";
    ASSERT_GT(before, 0u);
    expectHeard(out, first + before, bin, discSample(frame), 20 * kSamplesPerSector);
}

// --- No sound device -----------------------------------------------------

namespace {

// Plays as the null output does until told the device has gone.
class VanishingOutput final : public AudioOutput {
public:
    explicit VanishingOutput(std::atomic<bool>& gone) : m_gone(gone) {}
    bool open(std::string& why) override { return m_inner->open(why); }
    void close() noexcept override { m_inner->close(); }
    std::size_t write(std::span<const std::uint8_t> pcm) override { return m_inner->write(pcm); }
    std::size_t room() const override { return m_inner->room(); }
    void setPaused(bool paused) override { m_inner->setPaused(paused); }
    void flush() override { m_inner->flush(); }
    OutputProgress progress() const override
    {
        OutputProgress p = m_inner->progress();
        if (m_gone)  // a lost device hears nothing more
            p.heard = std::min(p.heard, m_heardWhenGone.load());
        else
            m_heardWhenGone = p.heard;
        return p;
    }
    bool lost() const override { return m_gone; }

private:
    std::unique_ptr<AudioOutput> m_inner = makeNullOutput();
    std::atomic<bool>& m_gone;
    mutable std::atomic<std::int64_t> m_heardWhenGone{0};
};

}  // namespace

TEST(CdioDrive, WithoutASoundDevicePlaysSilentlyInRealTime)
{
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    CdioDevice dev(kDemoToc, {}, true, CdioDevice::Sound::AsSet);
    EXPECT_TRUE(dev.log.messages().empty()) << "the sound device is claimed at the first play";

    const auto began = std::chrono::steady_clock::now();
    dev.ok("play cdaudio from 2");
    const Frame start = demoStart(1);
    ASSERT_TRUE(waitFor([&] { return dev.status().position >= start + kFramesPerSecond; }));
    const auto told = dev.log.messages();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].starts_with("no sound device (SDL ")) << told[0];
    EXPECT_TRUE(told[0].ends_with("); playing silently")) << told[0];
    const DriveStatus s = dev.status();
    const auto elapsed = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(s.mode, DriveMode::Playing);
    // Never ahead of the clock: silence is "heard" no faster than sound.
    EXPECT_LE(s.position - start, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() * kFramesPerSecond / 1000 + 1);
}

TEST(CdioDrive, LosingTheSoundDeviceGoesOnSilently)
{
    std::atomic<bool> gone{false};
    CdioOptions options;
    options.makeOutput = [&] { return std::make_unique<VanishingOutput>(gone); };
    CdioDevice dev(kDemoToc, options);
    const Frame start = demoStart(3);
    dev.ok("play cdaudio from 4");
    ASSERT_TRUE(waitFor([&] { return dev.status().position >= start + 20; }));
    gone = true;
    const Frame lostAt = dev.status().position;
    // The vanished output hears nothing more: the position goes on only
    // once the drive has moved to another.
    ASSERT_TRUE(waitFor([&] { return dev.status().position >= lostAt + 40; })) << "the position stopped with the sound";
    EXPECT_EQ(dev.log.messages(), std::vector<std::string>{"the sound device went away; playing on silently"});
    EXPECT_EQ(dev.status().mode, DriveMode::Playing);
}

// --- A quiet drive lets the sound device go ------------------------------

namespace {

// What the drive did to its output, seen from the test thread.
struct OutputLog {
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> calls{0};  // every call, open and close included
    std::atomic<bool> paused{false};
    std::atomic<std::chrono::steady_clock::rep> closedAt{0};
};

// Passes every call on to `inner` and logs it.
class LoggedOutput final : public AudioOutput {
public:
    LoggedOutput(std::unique_ptr<AudioOutput> inner, OutputLog& log) : m_inner(std::move(inner)), m_log(log) {}
    bool open(std::string& why) override
    {
        ++m_log.calls;
        ++m_log.opens;
        return m_inner->open(why);
    }
    void close() noexcept override
    {
        ++m_log.calls;
        m_inner->close();
        m_log.closedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        ++m_log.closes;
    }
    std::size_t write(std::span<const std::uint8_t> pcm) override
    {
        ++m_log.calls;
        return m_inner->write(pcm);
    }
    std::size_t room() const override
    {
        ++m_log.calls;
        return m_inner->room();
    }
    void setPaused(bool paused) override
    {
        ++m_log.calls;
        m_log.paused = paused;
        m_inner->setPaused(paused);
    }
    void flush() override
    {
        ++m_log.calls;
        m_inner->flush();
    }
    OutputProgress progress() const override
    {
        ++m_log.calls;
        return m_inner->progress();
    }
    bool lost() const override
    {
        ++m_log.calls;
        return m_inner->lost();
    }

private:
    std::unique_ptr<AudioOutput> m_inner;
    OutputLog& m_log;
};

}  // namespace

// Paused at once, let go after the idle time, claimed again by the play that
// resumes: the samples go on after the pause with no gap and no repeat.
TEST(CdioDrive, AQuietOutputIsLetGoAndResumesWhereItPaused)
{
    const Bytes bin = readFile(kDemoDir + "/demo.bin");
    OutputLog watched;
    CdioOptions options;
    options.soundIdleClose = 300ms;
    options.makeOutput = [&] { return std::make_unique<LoggedOutput>(makeSdlOutput(), watched); };
    CdioDevice dev(kDemoToc, options);
    EXPECT_EQ(watched.opens, 0) << "claimed before anything played";

    const Frame start = demoStart(1);
    dev.ok("play cdaudio from 2");
    ASSERT_TRUE(waitFor([&] { return dev.status().position >= start + 60; }));
    EXPECT_EQ(watched.opens, 1);
    dev.ok("pause cdaudio");
    const auto pausedAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(watched.paused) << "the pause waited for the device thread";
    const DriveStatus paused = dev.status();
    ASSERT_TRUE(waitFor([&] { return watched.closes == 1; }, 10s)) << "a quiet output stayed claimed";
    EXPECT_GE(std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(watched.closedAt.load())) - pausedAt,
              300ms - 10ms)
        << "let go before the idle time";
    EXPECT_EQ(dev.status().position, paused.position) << "letting go moved the position";
    // SDL's disk driver writes a fresh file each time it is opened.
    const Bytes before = dev.output();

    dev.ok("play cdaudio");
    ASSERT_TRUE(waitFor([&] { return dev.status().position >= paused.position + 60; }));
    EXPECT_EQ(watched.opens, 2);
    dev.ok("stop cdaudio");
    ASSERT_TRUE(dev.waitForSilence());
    const Bytes after = dev.output();

    const std::size_t lead = firstSound(bin, binSample(discSample(start))) - binSample(discSample(start));
    const std::size_t first = firstSound(before);
    ASSERT_NE(first, npos);
    const std::size_t heardBefore = silenceFrom(before, first) - first;
    const std::int64_t resumeAt = discSample(start) + static_cast<std::int64_t>(lead + heardBefore);
    EXPECT_EQ(paused.position, resumeAt / kSamplesPerSector);
    EXPECT_EQ(firstDifference(before, first, bin, binSample(discSample(start)) + lead, heardBefore), npos);
    const std::size_t again = firstSound(after);
    ASSERT_NE(again, npos) << "nothing after the pause";
    // SDL starts a device paused, and its thread may play one buffer of
    // silence before the unpause that follows the open reaches it.
    EXPECT_LE(again, static_cast<std::size_t>(kDeviceBuffer)) << "the resumed output began with silence";
    const std::size_t heardAfter = silenceFrom(after, again) - again;
    EXPECT_GE(heardAfter, 60u * kSamplesPerSector);
    EXPECT_EQ(firstDifference(after, again, bin, binSample(resumeAt), heardAfter), npos)
        << "a gap or a repeat at the pause";
}

// Parked, stopped after a play, and with the output let go, the device
// thread sleeps: it makes no call at all, not even to ask after the device.
TEST(CdioDrive, AQuietDriveThreadSleeps)
{
    OutputLog watched;
    CdioOptions options;
    options.soundIdleClose = 100ms;
    options.makeOutput = [&] { return std::make_unique<LoggedOutput>(makeNullOutput(), watched); };
    CdioDevice dev(kDemoToc, options);
    const auto callsIn = [&](std::chrono::milliseconds time) {
        const int before = watched.calls;
        std::this_thread::sleep_for(time);
        return watched.calls - before;
    };
    EXPECT_EQ(callsIn(1500ms), 0) << "parked";

    dev.ok("play cdaudio from 3");
    ASSERT_TRUE(waitFor([&] { return dev.status().position >= demoStart(2) + 20; }));
    dev.ok("stop cdaudio");
    ASSERT_TRUE(waitFor([&] { return watched.closes == 1; }, 10s));
    EXPECT_EQ(callsIn(1500ms), 0) << "stopped";
    EXPECT_EQ(dev.status().mode, DriveMode::Stopped);
}

// --- Reading troubles ----------------------------------------------------

TEST(CdioDrive, CommandsDoNotWaitForASlowRead)
{
    const Bytes bin = readFile(kDemoDir + "/demo.bin");
    std::mutex mutex;
    std::condition_variable changed;
    bool stuck = false;
    bool released = false;
    const Frame slow = demoStart(1);
    CdioOptions options;
    options.readFault = [&](Frame first, int) {
        if (first != slow)
            return false;
        std::unique_lock lock(mutex);
        stuck = true;
        changed.notify_all();
        // A drive fighting a scratch; the test lets go, or after a while it gives up.
        changed.wait_for(lock, 60s, [&] { return released; });
        return false;
    };
    CdioDevice dev(kDemoToc, options);
    dev.ok("play cdaudio from 2");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return stuck; }));
    }
    // The device thread is inside the read now.
    EXPECT_EQ(dev.reply("status cdaudio mode"), "seeking");
    EXPECT_EQ(dev.reply("status cdaudio position"), "02:00:00:00");
    dev.ok("pause cdaudio");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "stopped");
    const std::size_t before = samples(dev.output());
    dev.ok("play cdaudio from 1");
    EXPECT_EQ(dev.reply("status cdaudio number of tracks"), "5");
    bool releasedByTest = false;
    {
        std::lock_guard lock(mutex);
        releasedByTest = !released;
        released = true;
        changed.notify_all();
    }
    EXPECT_TRUE(releasedByTest) << "the commands waited for the read";
    // The slow read was for a play that is gone; the newest one is heard.
    ASSERT_TRUE(waitFor([&] { return dev.status().position >= demoStart(0) + 30; }));
    dev.ok("stop cdaudio");
    ASSERT_TRUE(dev.waitForSilence());
    expectHeard(dev.output(), before, bin, discSample(demoStart(0)), 20 * kSamplesPerSector);
}

TEST(CdioDrive, UnreadableSectorsPlayAsSilenceInTheirPlace)
{
    const Bytes bin = readFile(kDemoDir + "/demo.bin");
    const Frame start = demoStart(2);
    const Frame bad = start + 40;
    constexpr int kBad = 3;
    std::atomic<int> badReads{0};
    CdioOptions options;
    options.readFault = [&](Frame first, int count) {
        const bool hits = first < bad + kBad && bad < first + count;
        badReads += hits;
        return hits;
    };
    CdioDevice dev(kDemoToc, options);
    ASSERT_TRUE(dev.drive->play(start, start + 150));
    ASSERT_TRUE(dev.waitForEnd());
    EXPECT_EQ(dev.status().position, start + 150);
    // Once, naming where the failed read began (absolute MSF, at most a read
    // before the scratch) and that just the scratch is lost.
    const auto told = dev.log.messages();
    ASSERT_EQ(told.size(), 1u);
    bool named = false;
    for (Frame readAt = bad - 23; readAt <= bad; ++readAt)
        named = named || told[0] == "cannot read the disc at " + msfText(readAt) + "; " + std::to_string(kBad) +
                                        " sectors play as silence";
    EXPECT_TRUE(named) << told[0];
    // The chunk, the first bad sector twice, each further one once.
    EXPECT_LE(badReads.load(), 1 + 2 + (kBad - 1)) << "the scratch was read again and again";

    const Bytes out = dev.output();
    const std::size_t at = expectHeard(out, 0, bin, discSample(start), 40 * kSamplesPerSector);
    ASSERT_NE(at, npos);
    // Silence of exactly the bad sectors, in their place, then the disc again
    // up to the end.
    const std::size_t hole = at + 40 * kSamplesPerSector;
    const std::size_t holeBytes = kBad * kBytesPerSector;
    ASSERT_GE(out.size(), hole * kBytesPerSample + holeBytes);
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(hole * kBytesPerSample),
                            out.begin() + static_cast<std::ptrdiff_t>(hole * kBytesPerSample + holeBytes),
                            [](std::uint8_t b) { return b == 0; }))
        << "the scratch did not play as silence";
    const std::size_t from = (40 + kBad) * kSamplesPerSector;
    const std::size_t rest = (150 - 40 - kBad) * kSamplesPerSector;
    EXPECT_EQ(firstDifference(out, at + from, bin, binSample(discSample(start)) + from, rest), npos)
        << "the sound after the scratch is not the disc's, in its place";
}

// A run of unreadable sectors that two reads share, and one of a single
// sector, are each told once: by their first sector and length.
TEST(CdioDrive, EachUnreadableRunIsToldOnceAcrossReads)
{
    const Frame start = demoStart(1);
    const Frame across = start + 70;  // a read is a second's 75 sectors: 70-79 fall in two
    const Frame lone = start + 120;
    CdioOptions options;
    options.readFault = [&](Frame first, int count) {
        const auto hits = [&](Frame from, int n) { return first < from + n && from < first + count; };
        return hits(across, 10) || hits(lone, 1);
    };
    CdioDevice dev(kDemoToc, options);
    ASSERT_TRUE(dev.drive->play(start, start + 150));
    ASSERT_TRUE(dev.waitForEnd());
    const std::vector<std::string> want = {
        "cannot read the disc at " + msfText(across) + "; 10 sectors play as silence",
        "cannot read the disc at " + msfText(lone) + "; 1 sector plays as silence",
    };
    EXPECT_EQ(dev.log.messages(), want);
}
