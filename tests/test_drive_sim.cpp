/*
 * Checks the simulated CD drive at two levels: the parser that turns a "sim:" name into a disc and
 * its switches, and the drive as seen through text commands to a device opened on such a name.
 * Time passes only when a test advances the fixture's clock, so positions and mode changes can be
 * checked to the exact millisecond and frame. Commands go through the device, while inserting or
 * removing a disc and arming faults go straight to the simulator behind it. Each test builds its
 * own device, so no drive state carries over, but the order of commands and clock steps within a
 * test matters.
 */
#include "device/errors.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::test::SimDevice;

namespace {
// Two audio tracks, then a data track. The first length is deliberately no whole number of frames:
// at 75 frames a second 245333 ms is 18399.975, and the track-crossing test below relies on it
// counting as 18400.
const std::string kDisc = "sim:245333,180000,d60000";
}

TEST(SimName, ParsesTracksAndSwitches)
{
    std::string why;
    auto config = parseSimName("sim:245333,180000,d60000;seek=300;mode=paused;fail=2", why);
    // Has to be an ASSERT: it leaves the test before the lines below dereference an empty result.
    ASSERT_TRUE(config) << why;
    ASSERT_EQ(config->tracks.size(), 3u);
    EXPECT_EQ(config->tracks[0].lengthMs, 245333);
    EXPECT_TRUE(config->tracks[1].audio);
    EXPECT_FALSE(config->tracks[2].audio);
    EXPECT_EQ(config->settleMs, 300);
    EXPECT_EQ(config->heldMode, DriveMode::Paused);
    EXPECT_EQ(config->failures, 2);

    EXPECT_EQ(config->hiddenMs, 0);

    auto hidden = parseSimName("sim:h1000,5000,6000", why);
    ASSERT_TRUE(hidden) << why;
    EXPECT_EQ(hidden->hiddenMs, 1000);
    ASSERT_EQ(hidden->tracks.size(), 2u) << "hidden audio is not a track";
    EXPECT_EQ(hidden->tracks[0].lengthMs, 5000);

    auto empty = parseSimName("sim:", why);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->tracks.empty());
    // With two tracks, 98 is the highest first number that fits, as they become 98 and 99;
    // first=99 is among the refused names below because it would need a track 100.
    EXPECT_EQ(parseSimName("sim:1000,2000;first=98", why).value().firstTrack, 98);

    // A whole disc is 99:59:74 from its absolute start, the 2 s before
    // track 1 included.
    EXPECT_TRUE(parseSimName("sim:5998000", why)) << why;
    // The length limits are counted in frames. 5 ms is 0.375 of a frame and too short for a track
    // or hidden audio. 5998000 ms is 449850 frames, which with the 150 before track 1 gives
    // exactly 450000, while 5998007 ms rounds to 449851 and is one too many. The limit holds for
    // the sum too, hence the two tracks of 3000000.
    for (const char* bad : {"sim:abc", "sim:1000,", "sim:,1000", "sim:-5", "sim:5", "sim:1000;seek", "sim:1000;speed=2",
                            "sim:1000;mode=spinning", "sim:1000;seek=-1", "cdaudio", "sim:h1000", "sim:1000,h1000",
                            "sim:hd1000,1000", "sim:h5,1000", "sim:d6000000", "sim:5998007", "sim:3000000,3000000",
                            "sim:1000;first=0", "sim:1000;first=100", "sim:1000,1000;first=99", "sim:h6000000,85"})
        EXPECT_FALSE(parseSimName(bad, why)) << bad;
}

TEST(SimDrive, StartsClosedAndStoppedAtTrackOne)
{
    SimDevice dev(kDisc);
    EXPECT_EQ(dev.reply("status cdaudio mode"), "stopped");
    // Positions read track:minute:second:frame until a test sets another time format.
    EXPECT_EQ(dev.reply("status cdaudio position"), "01:00:00:00");
    EXPECT_EQ(dev.reply("status cdaudio media present"), "true");
    dev.clock.advance(10000);
    EXPECT_EQ(dev.reply("status cdaudio position"), "01:00:00:00");
}

TEST(SimDrive, PlayAdvancesWithTheClock)
{
    SimDevice dev(kDisc);
    dev.ok("play cdaudio");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "playing");
    dev.clock.advance(1013);  // 75.975 frames: one second and no whole frame more
    EXPECT_EQ(dev.reply("status cdaudio position"), "01:00:01:00");
    dev.clock.advance(1);
    EXPECT_EQ(dev.reply("status cdaudio position"), "01:00:01:01");
    // 63014 ms in all is 4726.05 frames, so 4726, or 63 seconds and 1 frame.
    dev.clock.advance(62 * 1000);
    EXPECT_EQ(dev.reply("status cdaudio position"), "01:01:03:01");
    dev.ok("set cdaudio time format milliseconds");
    // Milliseconds count from the absolute start of the disc, so the 2000 ms before track 1 are
    // added, and they are derived from whole frames: 2000 + 63013 = 65013, not the 65014 the clock
    // would suggest.
    EXPECT_EQ(dev.reply("status cdaudio position"), std::to_string(2000 + (75 + 1 + 62 * 75) * 1000 / 75));
}

TEST(SimDrive, PauseKeepsThePositionAndPlayGoesOn)
{
    SimDevice dev(kDisc);
    dev.ok("play cdaudio from 2");
    dev.clock.advance(5000);
    dev.ok("pause cdaudio");
    // A paused drive answers "stopped", so the mode alone can't show that the pause worked; the
    // unchanged position and the play without "from" do.
    EXPECT_EQ(dev.reply("status cdaudio mode"), "stopped");
    dev.clock.advance(30000);
    EXPECT_EQ(dev.reply("status cdaudio position"), "02:00:05:00");
    dev.ok("play cdaudio");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "playing");
    dev.clock.advance(2000);
    EXPECT_EQ(dev.reply("status cdaudio position"), "02:00:07:00");
    dev.ok("stop cdaudio");
    dev.ok("seek cdaudio to start");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "stopped");
    EXPECT_EQ(dev.reply("status cdaudio position"), "01:00:00:00");
}

TEST(SimDrive, PlayCrossesTracksAndStopsBeforeTheDataTrack)
{
    SimDevice dev(kDisc);
    // 4:04:00 is frame 18300 of track 1. Two seconds add 150, and 18450 less the track's 18400
    // leaves frame 50 of track 2.
    dev.ok("play cdaudio from 01:04:04:00");
    dev.clock.advance(2000);
    EXPECT_EQ(dev.reply("status cdaudio position"), "02:00:00:50");
    dev.clock.advance(180000);
    EXPECT_EQ(dev.reply("status cdaudio mode"), "stopped");
    // The clock ran 50 frames past the end of track 2. The position stays at that end and is still
    // given in track 2, not as the start of track 3.
    EXPECT_EQ(dev.reply("status cdaudio position"), "02:03:00:00");
    // At the end, play has nothing left to play.
    dev.ok("play cdaudio");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "stopped");
}

TEST(SimDrive, EndOfAnAllAudioDisc)
{
    SimDevice dev("sim:3000,2000");
    dev.ok("set cdaudio time format milliseconds");
    dev.ok("play cdaudio from 4000");
    // Track 1 starts at 2000 and the audio ends at 7000, so 3000 ms are left from 4000. The length
    // asked for below leaves out the first 2000.
    dev.clock.advance(2999);
    EXPECT_EQ(dev.reply("status cdaudio mode"), "playing");
    dev.clock.advance(2);
    EXPECT_EQ(dev.reply("status cdaudio mode"), "stopped");
    EXPECT_EQ(dev.reply("status cdaudio position"), "7000");
    EXPECT_EQ(dev.reply("status cdaudio length"), "5000");
}

TEST(SimDrive, SettleTimeAnswersSeeking)
{
    SimDevice dev(kDisc + ";seek=300");
    dev.ok("play cdaudio from 2");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "seeking");
    dev.clock.advance(299);
    EXPECT_EQ(dev.reply("status cdaudio mode"), "seeking");
    // The target is reported while the drive is still settling, and playing time counts only from
    // the end of the 300 ms.
    EXPECT_EQ(dev.reply("status cdaudio position"), "02:00:00:00");
    dev.clock.advance(1);
    EXPECT_EQ(dev.reply("status cdaudio mode"), "playing");
    dev.clock.advance(1000);
    EXPECT_EQ(dev.reply("status cdaudio position"), "02:00:01:00");

    dev.ok("seek cdaudio to 1");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "seeking");
    dev.clock.advance(300);
    EXPECT_EQ(dev.reply("status cdaudio mode"), "stopped");
    EXPECT_EQ(dev.reply("status cdaudio position"), "01:00:00:00");
}

TEST(SimDrive, TrayOpensAndClosingBringsTheDiscBack)
{
    SimDevice dev(kDisc);
    dev.ok("play cdaudio from 2");
    dev.ok("set cdaudio door open");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "open");
    EXPECT_EQ(dev.reply("status cdaudio media present"), "false");
    EXPECT_EQ(dev.send("status cdaudio position").first, kNoDisc);
    // The cast makes both pairs the same type, which their comparison needs.
    EXPECT_EQ(dev.send("status cdaudio number of tracks"), std::make_pair(int(kNoDisc), std::string()));
    EXPECT_EQ(dev.send("play cdaudio").first, kNoDisc);
    dev.ok("set cdaudio door closed");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "stopped");
    EXPECT_EQ(dev.reply("status cdaudio media present"), "true");
    // Play had started at track 2; closing the tray parks the drive at track 1 again.
    EXPECT_EQ(dev.reply("status cdaudio position"), "01:00:00:00");

    // Taken out while the tray was open: it closes on an empty drive.
    dev.ok("set cdaudio door open");
    dev.sim->removeDisc();
    dev.ok("set cdaudio door closed");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "not ready");
    EXPECT_EQ(dev.reply("status cdaudio media present"), "false");
}

TEST(SimDrive, DiscsComeAndGo)
{
    SimDevice dev("sim:");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "not ready");
    EXPECT_EQ(dev.reply("status cdaudio media present"), "false");
    EXPECT_NE(dev.send("status cdaudio length").first, 0);
    // Each entry is a length in milliseconds and whether the track is audio. The open device has
    // to notice the new disc by itself, without a door command.
    dev.sim->insertDisc({{60000, true}, {1000, true}});
    EXPECT_EQ(dev.reply("status cdaudio number of tracks"), "2");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "stopped");
    dev.sim->removeDisc();
    EXPECT_EQ(dev.reply("status cdaudio media present"), "false");
}

TEST(SimDrive, FaultSwitches)
{
    // Armed after the open, which reads the table of contents itself.
    SimDevice dev(kDisc + ";mode=paused");
    dev.sim->failNext(1);
    EXPECT_EQ(dev.send("status cdaudio mode"), std::make_pair(int(kDriveFailed), std::string()));
    EXPECT_EQ(dev.reply("status cdaudio mode"), "paused");
    // A held mode replaces only the answer about the mode; the disc still counts as present.
    dev.sim->holdMode(DriveMode::NotReady);
    EXPECT_EQ(dev.reply("status cdaudio mode"), "not ready");
    EXPECT_EQ(dev.reply("status cdaudio media present"), "true");
    dev.sim->holdMode(std::nullopt);
    // Each failing command uses up one failure, so the third succeeds. Its "stopped" also shows
    // that the failed play started nothing.
    dev.sim->failNext(2);
    EXPECT_NE(dev.send("play cdaudio").first, 0);
    EXPECT_NE(dev.send("status cdaudio media present").first, 0);
    EXPECT_EQ(dev.reply("status cdaudio mode"), "stopped");
}

// The same session of requests on a chaotic drive: failed requests, modes
// of its own and discs that change in the tray, the same for the same seed.
TEST(SimDrive, ChaosFromASeed)
{
    std::string why;
    EXPECT_EQ(parseSimName(kDisc + ";chaos=4294967295", why).value().chaosSeed, 4294967295u);
    EXPECT_FALSE(parseSimName(kDisc + ";chaos=4294967296", why));
    EXPECT_FALSE(parseSimName(kDisc, why).value().chaosSeed);

    struct Seen {
        std::string transcript;
        int failed = 0, oddModes = 0, empty = 0, otherDiscs = 0;
    };
    // Uses send throughout, because failing commands are expected here. Each of the 200 cycles
    // polls the mode ten times, 300 ms apart.
    const auto session = [](const std::string& seed) {
        SimDevice dev(kDisc + ";chaos=" + seed);
        Seen seen;
        for (int cycle = 0; cycle < 200; ++cycle) {
            dev.send("set cdaudio door open");
            dev.send("set cdaudio door closed");
            dev.send("play cdaudio");
            for (int i = 0; i < 10; ++i) {
                dev.clock.advance(300);
                auto [code, mode] = dev.send("status cdaudio mode");
                seen.failed += code != 0;
                // None of these modes is asked for: the name sets no seek time and the session
                // never pauses.
                seen.oddModes += mode == "not ready" || mode == "seeking" || mode == "paused";
                seen.transcript += std::to_string(code) + mode + ";";
            }
            auto [code, tracks] = dev.send("status cdaudio number of tracks");
            seen.empty += code == kNoDisc;
            // The code is checked first because a failed request has no track count to compare
            // with the disc's own 3.
            seen.otherDiscs += code == 0 && tracks != "3";
            seen.transcript += tracks + "\n";
        }
        return seen;
    };
    const Seen first = session("7");
    // Without these four checks the transcripts could match simply because nothing went wrong.
    EXPECT_GT(first.failed, 0);
    EXPECT_GT(first.oddModes, 0);
    EXPECT_GT(first.empty, 0);
    EXPECT_GT(first.otherDiscs, 0);
    EXPECT_EQ(session("7").transcript, first.transcript);
    EXPECT_NE(session("8").transcript, first.transcript);
}

TEST(SimDrive, HiddenAudioComesBeforeTrackOne)
{
    // Two seconds of hidden audio: track 1 starts at 00:04:00.
    SimDevice dev("sim:h2000,10000,5000");
    EXPECT_EQ(dev.reply("status cdaudio position"), "01:00:00:00") << "parked at track 1, not at the hidden audio";
    EXPECT_EQ(dev.reply("status cdaudio number of tracks"), "2");
    dev.ok("set cdaudio time format milliseconds");
    EXPECT_EQ(dev.reply("status cdaudio position track 1"), "4000");
    EXPECT_EQ(dev.reply("status cdaudio length"), "15000");
    dev.ok("play cdaudio from 2000");
    dev.clock.advance(2500);
    EXPECT_EQ(dev.reply("status cdaudio mode"), "playing");
    // 2500 ms is 187.5 frames, so 187 whole ones; from frame 150 that is frame 337, or 4493 ms.
    EXPECT_EQ(dev.reply("status cdaudio position"), "4493") << "plays on into track 1";
    dev.ok("set cdaudio door open");
    dev.ok("set cdaudio door closed");
    EXPECT_EQ(dev.reply("status cdaudio position"), "4000");
}
