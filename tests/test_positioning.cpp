// Positioning within a track, and play and pause apart, as the desktop's
// media controls ask for them.

#include "player_fixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Tracks start at 2000, 247333 and 427333 ms.
const std::string kDisc = "sim:245333,180000,201000";
using Commands = std::vector<std::string>;

// A rig whose disc plays (or is paused by the player) at `at`, tmsf, with
// the refresh having seen it there.
void placeAt(PlayerRig& rig, const std::string& at, bool playing)
{
    rig.start();
    stateOf(rig.player).parkedAtStart = false;
    rig.dev.ok(playing ? "play cdaudio from " + at : "seek cdaudio to " + at);
    rig.player.refresh();
    rig.take();
}

}  // namespace

TEST(Positioning, GoToTrackTimeLandsAsTheScrubReleaseDoes)
{
    const struct {
        bool playing;
        int track;
        std::int64_t ms;
        Commands sent;    // before the refresh
        const char* lands;  // tmsf
    } cases[] = {
        {true, 2, 5000, {"play cdaudio from 252333"}, "02:00:05:00"},
        {false, 2, 5000, {"pause cdaudio", "seek cdaudio to 252333"}, "02:00:05:00"},
        {true, 3, -700, {"play cdaudio from 427333"}, "03:00:00:00"},  // before the start: the start
        {false, 1, 61500, {"pause cdaudio", "seek cdaudio to 63500"}, "01:01:01:38"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.track) + " " + std::to_string(c.ms) + (c.playing ? " playing" : " paused"));
        PlayerRig rig(kDisc);
        placeAt(rig, "01:00:30:00", c.playing);
        rig.player.goToTrackTime(std::to_string(c.track), c.ms);
        const Commands head = concat({"set cdaudio time format milliseconds",
                                      "status cdaudio position track " + std::to_string(c.track)},
                                     c.sent);
        const Commands refresh = c.playing ? playingRefreshCommands() : refreshCommands(false);
        const Commands text = c.track != 1 ? trackTextCommands(c.track) : Commands{};
        EXPECT_EQ(rig.take(), concat(concat(head, refresh), text));
        EXPECT_EQ(rig.dev.reply("status cdaudio position"), c.lands);
        EXPECT_EQ(rig.dev.reply("status cdaudio mode"), c.playing ? "playing" : "stopped");
        EXPECT_FALSE(rig.state().parkedAtStart);
    }
}

TEST(Positioning, GoToTrackTimeFromTheParkedStartLeavesItPaused)
{
    PlayerRig rig(kDisc);
    rig.start();
    rig.player.refresh();
    rig.take();
    rig.player.goToTrackTime("2", 1000);
    EXPECT_FALSE(rig.state().parkedAtStart);
    EXPECT_EQ(rig.el(El::Indicator).picture, Pic::IndPause);
    EXPECT_EQ(rig.dev.reply("status cdaudio position"), "02:00:01:00");
}

TEST(Positioning, WithoutTheTrackStartNothingMoves)
{
    PlayerRig rig(kDisc);
    rig.start();
    rig.player.refresh();
    rig.take();
    rig.sink.failWhen = [](const std::string& c) { return c.starts_with("status cdaudio position track"); };
    rig.player.goToTrackTime("2", 1000);
    EXPECT_EQ(rig.take(), concat({"set cdaudio time format milliseconds", "status cdaudio position track 2"},
                                 refreshCommands(true)));
    EXPECT_TRUE(rig.state().parkedAtStart);
    EXPECT_EQ(rig.dev.reply("status cdaudio position"), "01:00:00:00");
}

TEST(Positioning, WhereInTrackReadsTheDeviceInTmsf)
{
    PlayerRig rig(kDisc);
    placeAt(rig, "02:01:02:30", false);
    rig.dev.ok("set cdaudio time format milliseconds");  // as a scrub tick leaves it
    const auto at = rig.player.whereInTrack();
    ASSERT_TRUE(at);
    EXPECT_EQ(at->track, 2);
    EXPECT_EQ(at->ms, 62400);
    EXPECT_EQ(rig.take(), (Commands{"set cdaudio time format tmsf", "status cdaudio position"}));

    rig.sink.failWhen = [](const std::string& c) { return c == "status cdaudio position"; };
    EXPECT_FALSE(rig.player.whereInTrack());
}

TEST(Positioning, SeekByStaysInTheTrackOrGoesOnAsNextDoes)
{
    const struct {
        const char* from;  // tmsf, playing
        std::int64_t offset;
        const char* lands;
        std::optional<std::int64_t> msIntoTrack;  // as returned: nothing when it went on as Next
    } cases[] = {
        {"02:01:00:00", 10000, "02:01:10:00", 70000},
        {"02:01:00:00", -10000, "02:00:50:00", 50000},
        {"02:00:05:00", -60000, "02:00:00:00", 0},  // before the start: the start
        {"02:02:50:00", 10000, "03:00:00:00", {}},  // 180 s long: past its end, the next track
        {"03:03:00:00", 30000, "01:00:00:00", {}},  // past the last track's end: Next wraps to track 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.offset));
        PlayerRig rig(kDisc);
        placeAt(rig, c.from, true);
        const auto landed = rig.player.seekBy(c.offset);
        EXPECT_EQ(landed.has_value(), c.msIntoTrack.has_value());
        if (landed && c.msIntoTrack) {
            EXPECT_EQ(landed->track, std::stoi(std::string(c.from, 2)));
            EXPECT_EQ(landed->ms, *c.msIntoTrack);
        }
        const Commands sent = rig.take();
        const int track = std::stoi(std::string(c.from, 2));
        const Commands head = {"set cdaudio time format tmsf", "status cdaudio position",
                               "status cdaudio length track " + std::to_string(track)};
        ASSERT_GE(sent.size(), head.size());
        EXPECT_EQ(Commands(sent.begin(), sent.begin() + 3), head);
        EXPECT_EQ(rig.dev.reply("status cdaudio position"), c.lands);
        EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "playing");
    }
}

TEST(RemoteControl, PlayAndPauseApart)
{
    const struct {
        const char* state;
        bool play;  // playUnlessPlaying, else pauseIfPlaying
        bool acts;
        const char* modeAfter;
    } cases[] = {
        {"parked", true, true, "playing"},
        {"parked", false, false, "stopped"},
        {"playing", true, false, "playing"},
        {"playing", false, true, "stopped"},
        {"paused", true, true, "playing"},
        {"paused", false, false, "stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + (c.play ? " play" : " pause"));
        PlayerRig rig(kDisc);
        if (std::string(c.state) == "parked") {
            rig.start();
            rig.player.refresh();
            rig.take();
        } else {
            placeAt(rig, "01:00:10:00", std::string(c.state) == "playing");
        }
        if (c.play)
            rig.player.playUnlessPlaying();
        else
            rig.player.pauseIfPlaying();
        const Commands sent = rig.take();
        EXPECT_EQ(sent.size() > 1, c.acts) << "only the mode is asked when nothing is to be done";
        EXPECT_EQ(sent.front(), "status cdaudio mode");
        EXPECT_EQ(rig.dev.reply("status cdaudio mode"), c.modeAfter);
    }
}
