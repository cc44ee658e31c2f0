#include "player_fixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

using Commands = std::vector<std::string>;
const std::string kFiveTracks = "sim:240000,240000,240000,240000,240000";

void leftClick(PlayerRig& rig, El el)
{
    rig.player.state().lastButton = MouseButton::Left;
    rig.player.pointerClick(el);
}

}  // namespace

TEST(Previous, TargetTrackByPosition)
{
    const struct {
        const char* at;  // tmsf position to start from
        int target;
    } cases[] = {
        {"05:03:27:00", 5},  // back to the start of the current track
        {"05:00:00:50", 4},  // within the first second: the track before
        {"05:00:01:00", 5},
        {"01:00:00:10", 1},  // no wrap from track 1
        {"01:00:30:00", 1},
    };
    for (const auto& c : cases) {
        for (bool playing : {true, false}) {
            SCOPED_TRACE(std::string(c.at) + (playing ? " playing" : " paused"));
            PlayerRig rig(kFiveTracks);
            rig.start();
            rig.dev.ok(std::string(playing ? "play cdaudio from " : "seek cdaudio to ") + c.at);
            rig.player.refresh();  // polls the mode that Previous goes by
            rig.take();
            leftClick(rig, El::Previous);
            const std::string start = "0" + std::to_string(c.target) + ":00:00:00";
            const Commands head = playing ? Commands{"status cdaudio position", "status cdaudio position track " + std::to_string(c.target),
                                                     "play cdaudio from " + start}
                                          : Commands{"status cdaudio position", "status cdaudio position track " + std::to_string(c.target),
                                                     "pause cdaudio", "seek cdaudio to " + start};
            const bool newTrack = c.target != std::stoi(std::string(c.at, 2));
            EXPECT_EQ(rig.take(), concat(concat(head, playing ? playingRefreshCommands() : refreshCommands(false)),
                                         newTrack ? trackTextCommands(c.target) : Commands{}));
            EXPECT_FALSE(rig.state().parkedAtStart);
            EXPECT_EQ(rig.dev.reply("status cdaudio mode"), playing ? "playing" : "stopped");
        }
    }
}

TEST(Next, TargetTrackAndWrap)
{
    const struct {
        const char* disc;
        const char* at;
        int target;
    } cases[] = {
        {"sim:240000,240000,240000,240000,240000", "02:01:00:00", 3},
        {"sim:240000,240000,240000,240000,240000", "05:00:10:00", 1},  // the last track wraps to the first
        {"sim:240000", "01:02:00:00", 1},                                // one track: restart it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.disc) + " " + c.at);
        PlayerRig rig(c.disc);
        rig.start();
        rig.dev.ok(std::string("play cdaudio from ") + c.at);
        rig.player.refresh();
        rig.take();
        leftClick(rig, El::Next);
        const Commands head = {"status cdaudio number of tracks", "status cdaudio position",
                               "status cdaudio position track " + std::to_string(c.target),
                               "play cdaudio from 0" + std::to_string(c.target) + ":00:00:00", "status cdaudio position"};
        const bool newTrack = c.target != std::stoi(std::string(c.at, 2));
        EXPECT_EQ(rig.take(), concat(concat(head, playingRefreshCommands()), newTrack ? trackTextCommands(c.target) : Commands{}));
        EXPECT_EQ(rig.display(), "0" + std::to_string(c.target) + " 00:00");
    }
}

TEST(Navigation, DisplaysWhileNotPlaying)
{
    // Next while paused shows the new track at once; Previous leaves the display.
    PlayerRig rig(kFiveTracks);
    rig.start();
    rig.dev.ok("play cdaudio from 03:01:10:00");
    rig.player.state().parkedAtStart = false;
    rig.player.refresh();
    rig.dev.ok("pause cdaudio");
    rig.player.refresh();
    EXPECT_EQ(rig.display(), "03 01:10");
    leftClick(rig, El::Next);
    EXPECT_EQ(rig.display(), "04 00:00");
    EXPECT_EQ(rig.el(El::Indicator).picture, Pic::IndPause);
    leftClick(rig, El::Previous);
    EXPECT_EQ(rig.display(), "04 00:00");
    EXPECT_EQ(rig.dev.reply("status cdaudio position"), "03:00:00:00");
    EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "stopped");

    // From the parked state Previous keeps the disc's count and length shown.
    PlayerRig parked(kFiveTracks);
    parked.start();
    parked.player.refresh();
    const std::string shown = parked.display();
    leftClick(parked, El::Previous);
    EXPECT_FALSE(parked.state().parkedAtStart);
    EXPECT_EQ(parked.display(), shown);
}

TEST(Navigation, AFailedTrackQuerySendsAnEmptyArgument)
{
    PlayerRig rig(kFiveTracks);
    rig.start();
    rig.sink.failWhen = [](const std::string& c) { return c.starts_with("status cdaudio position track"); };
    leftClick(rig, El::Previous);
    const Commands sent = rig.take();
    EXPECT_EQ(sent[3], "seek cdaudio to ");
}

TEST(MenuPlay, TrackAndFromTheBeginning)
{
    PlayerRig rig(kFiveTracks);
    rig.start();
    rig.player.rebuildTrackMenu();
    for (El el : {El::Previous, El::Next, El::Play, El::Stop, El::Rewind, El::FastForward})
        rig.player.face()[el].enabled = false;
    rig.take();
    rig.player.runMenuChoice({MenuItem::PlayTrack, 4});
    EXPECT_EQ(rig.take(), (Commands{"stop cdaudio", "play cdaudio from 4", "status cdaudio position"}));
    EXPECT_FALSE(rig.state().parkedAtStart);
    EXPECT_EQ(rig.display(), "04 00:00");
    const std::pair<El, Pic> looks[] = {{El::Previous, Pic::prevarr}, {El::Next, Pic::nextarr}, {El::Play, Pic::pausearr},
                                        {El::Stop, Pic::stoparr},  {El::Eject, Pic::ejectarr}, {El::Rewind, Pic::rewarr},
                                        {El::FastForward, Pic::ffwdarr}};
    for (auto [el, pic] : looks) {
        EXPECT_TRUE(rig.el(el).enabled) << elSpec(el).name;
        EXPECT_EQ(rig.el(el).picture, pic) << elSpec(el).name;
    }

    rig.dev.clock.advance(3000);
    rig.player.runMenuChoice({MenuItem::PlayFromStart});
    EXPECT_EQ(rig.take(), (Commands{"stop cdaudio", "seek cdaudio to start", "play cdaudio", "status cdaudio position"}));
    EXPECT_EQ(rig.display(), "01 00:00");
    EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "playing");
}
