// What the player relies on from a drive, checked on every backend from one
// table: the simulated drive on the demo disc's layout, the libcdio drive on
// a TOC file over the demo image and the cue-sheet drive on its sheet.

#include "demo_disc.h"
#include "demo_toc.h"
#include "drive/drive_cdio.h"
#include "drive/drive_cue.h"
#include "drive/drive_sim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

using namespace tolvane;
using namespace std::chrono_literals;

namespace {

struct Backend {
    const char* name;
    std::function<std::unique_ptr<Drive>(ManualClock&)> make;
    bool realTime;  // positions move with the wall clock, not the test's
    // The mode right after a seek. The libcdio drive answers "seeking" until
    // it has read the sectors there, which may or may not have happened by
    // the next call; the simulated drive without a settle time is there at once.
    std::optional<DriveMode> modeAfterSeek;
};

std::string simDemoName()
{
    std::string name = "sim:";
    for (const demo::Track& t : demo::kDemoTracks)
        name += (name.size() > 4 ? "," : "") + std::to_string(msFromFrames(t.sectors));
    return name;
}

const Backend kBackends[] = {
    {"sim",
     [](ManualClock& clock) -> std::unique_ptr<Drive> {
         std::string why;
         auto config = parseSimName(simDemoName(), why);
         return std::make_unique<SimDrive>(config.value(), clock.clock());
     },
     false, DriveMode::Stopped},
    {"cdio",
     [](ManualClock&) -> std::unique_ptr<Drive> {
         CdioOptions options;
         options.path = test::demoToc(TOLVANE_DEMO_DIR).demoFile;
         options.makeOutput = [] { return makeNullOutput(); };
         return std::make_unique<CdioDrive>(std::move(options));
     },
     true, std::nullopt},
    {"cue",
     [](ManualClock&) -> std::unique_ptr<Drive> {
         // Through the factory, as the player makes it; heard by SDL's
         // silent driver, which keeps time like a sound card.
         ::setenv("SDL_AUDIODRIVER", "dummy", 1);
         DriveFailure why;
         auto drive = createDrive(std::string(TOLVANE_DEMO_DIR) + "/demo.cue", {}, why);
         EXPECT_NE(dynamic_cast<CueDrive*>(drive.get()), nullptr) << driveFailureText(why);
         return drive;
     },
     true, std::nullopt},
};

Frame demoStart(std::size_t index)
{
    return kFirstTrackStart + demo::demo_track_start(index);
}

class DriveContract : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        drive = GetParam().make(clock);
        DriveFailure why;
        ASSERT_TRUE(drive->open(why)) << driveFailureText(why);
    }
    void TearDown() override { drive->close(); }

    DriveStatus status()
    {
        DriveStatus s;
        EXPECT_TRUE(drive->status(s));
        return s;
    }
    void pass(std::chrono::milliseconds time)
    {
        if (GetParam().realTime)
            std::this_thread::sleep_for(time);
        else
            clock.advance(time.count());
    }
    // Lets time pass until `condition` holds; false after 20 s of it.
    bool eventually(const std::function<bool(const DriveStatus&)>& condition)
    {
        for (auto waited = 0ms; waited < 20s; waited += 5ms) {
            if (condition(status()))
                return true;
            pass(5ms);
        }
        return false;
    }

    ManualClock clock;
    std::unique_ptr<Drive> drive;
};

}  // namespace

TEST_P(DriveContract, OpensStoppedAtTheFirstTrackWithTheDiscsTable)
{
    const DriveStatus s = status();
    EXPECT_EQ(s.mode, DriveMode::Stopped);
    EXPECT_TRUE(s.mediaPresent);
    EXPECT_EQ(s.position, demoStart(0));
    pass(200ms);
    EXPECT_EQ(status().position, demoStart(0)) << "a stopped drive does not move";

    Disc disc;
    ASSERT_TRUE(drive->disc(disc));
    ASSERT_EQ(disc.tracks.size(), demo::kDemoTracks.size());
    for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
        EXPECT_EQ(disc.tracks[i].number, demo::kDemoTracks[i].number);
        EXPECT_EQ(disc.tracks[i].start, demoStart(i));
        EXPECT_EQ(disc.tracks[i].length, demo::kDemoTracks[i].sectors);
        EXPECT_TRUE(disc.tracks[i].audio);
    }
    EXPECT_EQ(discLength(disc), demo::kDemoTotalSectors);
}

TEST_P(DriveContract, PlayCrossesATrackAndStopsAtItsEnd)
{
    const Frame from = demoStart(1) - 30;
    const Frame end = demoStart(1) + 30;
    ASSERT_TRUE(drive->play(from, end));
    const DriveMode first = status().mode;
    EXPECT_TRUE(first == DriveMode::Seeking || first == DriveMode::Playing) << modeWord(first);
    Frame last = from;
    bool sawPlaying = false;
    ASSERT_TRUE(eventually([&](const DriveStatus& s) {
        EXPECT_GE(s.position, last) << "the position went back";
        EXPECT_LE(s.position, end);
        last = s.position;
        sawPlaying = sawPlaying || s.mode == DriveMode::Playing;
        return s.mode == DriveMode::Stopped;
    }));
    EXPECT_TRUE(sawPlaying);
    EXPECT_EQ(status().position, end) << "stopped where the play was to end";
    pass(200ms);
    EXPECT_EQ(status().mode, DriveMode::Stopped);
    EXPECT_EQ(status().position, end);
}

TEST_P(DriveContract, StopKeepsThePositionAndPlayGoesOnFromIt)
{
    const Frame from = demoStart(2);
    const Frame end = from + 6 * kFramesPerSecond;
    ASSERT_TRUE(drive->play(from, end));
    ASSERT_TRUE(eventually([&](const DriveStatus& s) { return s.position >= from + 20; }));
    ASSERT_TRUE(drive->stop());
    const DriveStatus stopped = status();
    EXPECT_EQ(stopped.mode, DriveMode::Stopped);
    EXPECT_GE(stopped.position, from + 20);
    EXPECT_LT(stopped.position, end);
    pass(300ms);
    EXPECT_EQ(status().position, stopped.position);
    EXPECT_EQ(status().mode, DriveMode::Stopped);

    ASSERT_TRUE(drive->play(stopped.position, end));
    ASSERT_TRUE(eventually([&](const DriveStatus& s) {
        EXPECT_GE(s.position, stopped.position) << "played again from before the stop";
        return s.mode == DriveMode::Playing && s.position > stopped.position;
    }));
}

TEST_P(DriveContract, SeekMovesThereWithoutPlaying)
{
    const Frame to = demoStart(3) + 100;
    ASSERT_TRUE(drive->seek(to));
    const DriveStatus now = status();
    if (GetParam().modeAfterSeek)
        EXPECT_EQ(now.mode, *GetParam().modeAfterSeek);
    else
        EXPECT_TRUE(now.mode == DriveMode::Seeking || now.mode == DriveMode::Stopped) << modeWord(now.mode);
    EXPECT_EQ(now.position, to);
    ASSERT_TRUE(eventually([](const DriveStatus& s) { return s.mode == DriveMode::Stopped; }));
    pass(300ms);
    EXPECT_EQ(status().position, to);
    EXPECT_EQ(status().mode, DriveMode::Stopped);
}

TEST_P(DriveContract, WithTheTrayOpenThereIsNoDisc)
{
    ASSERT_TRUE(drive->play(demoStart(1), demoStart(2)));
    ASSERT_TRUE(drive->setDoor(true));
    DriveStatus s = status();
    EXPECT_EQ(s.mode, DriveMode::Open);
    EXPECT_FALSE(s.mediaPresent);
    Disc disc;
    EXPECT_FALSE(drive->disc(disc));
    EXPECT_FALSE(drive->play(demoStart(0), demoStart(1)));
    EXPECT_FALSE(drive->seek(demoStart(0)));
    EXPECT_FALSE(drive->stop());

    ASSERT_TRUE(drive->setDoor(false));
    s = status();
    EXPECT_EQ(s.mode, DriveMode::Stopped);
    EXPECT_TRUE(s.mediaPresent);
    EXPECT_EQ(s.position, demoStart(0));
    EXPECT_TRUE(drive->disc(disc));
}

INSTANTIATE_TEST_SUITE_P(Backends, DriveContract, testing::ValuesIn(kBackends),
                         [](const testing::TestParamInfo<Backend>& row) { return std::string(row.param.name); });
