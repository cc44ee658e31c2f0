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
        bool asksType;  // whether the track before is audio
    } cases[] = {
        {"05:03:27:00", 5, false},  // back to the start of the current track
        {"05:00:00:50", 4, true},   // within the first second: the track before
        {"05:00:01:00", 5, false},
        {"05:01:00:10", 5, false},  // a whole minute in is no first second
        {"01:00:00:10", 1, false},  // no wrap from track 1
        {"01:00:30:00", 1, false},
    };
    for (const auto& c : cases) {
        for (bool playing : {true, false}) {
            SCOPED_TRACE(std::string(c.at) + (playing ? " playing" : " paused"));
            PlayerRig rig(kFiveTracks);
            rig.start();
            rig.dev.ok(std::string(playing ? "play cdaudio from " : "seek cdaudio to ") + c.at);
            rig.player.state().parkedAtStart = false;  // played or paused there, not parked
            rig.player.refresh();  // polls the mode that Previous goes by
            rig.take();
            leftClick(rig, El::Previous);
            const std::string start = "0" + std::to_string(c.target) + ":00:00:00";
            Commands head = {"status cdaudio position"};
            if (c.asksType)
                head.push_back("status cdaudio type track " + std::to_string(c.target));
            head.push_back("status cdaudio position track " + std::to_string(c.target));
            head = concat(head, playing ? Commands{"play cdaudio from " + start} : Commands{"pause cdaudio", "seek cdaudio to " + start});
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
        std::vector<int> asked;  // the tracks whose type Next asks for, in order
    } cases[] = {
        {"sim:240000,240000,240000,240000,240000", "02:01:00:00", 3, {3}},
        {"sim:240000,240000,240000,240000,240000", "05:00:10:00", 1, {1}},  // the last track wraps to the first
        {"sim:240000", "01:02:00:00", 1, {}},                                  // one track: restart it
        {"sim:245333,180000,d60000", "02:01:00:00", 1, {3, 1}},  // the last audio track wraps, past the data
        {"sim:245333,180000,d60000", "01:01:00:00", 2, {2}},
        {"sim:d60000,240000,240000", "03:00:10:00", 2, {1, 2}},  // a data track first is passed over
        {"sim:h2000,240000,240000", "00:00:01:00", 1, {1}},      // from the hidden track to track 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.disc) + " " + c.at);
        PlayerRig rig(c.disc);
        rig.start();
        rig.dev.ok(std::string("play cdaudio from ") + c.at);
        rig.player.refresh();
        rig.take();
        leftClick(rig, El::Next);
        Commands head = {"status cdaudio number of tracks", "status cdaudio position"};
        for (int track : c.asked)
            head.push_back("status cdaudio type track " + std::to_string(track));
        head = concat(head, {"status cdaudio position track " + std::to_string(c.target),
                             "play cdaudio from 0" + std::to_string(c.target) + ":00:00:00", "status cdaudio position"});
        const bool newTrack = c.target != std::stoi(std::string(c.at, 2));
        // From a hidden track, which has no CD-TEXT of its own, the disc's is read with the first track's.
        const bool fromHidden = std::string(c.at).starts_with("00");
        EXPECT_EQ(rig.take(), concat(concat(head, playingRefreshCommands()),
                                     newTrack ? trackTextCommands(c.target, fromHidden) : Commands{}));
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

TEST(EnhancedCd, NextPreviousMenuAndRepeatNeverReachTheDataTrack)
{
    const std::string disc = "sim:245333,180000,d60000";
    {
        // Next from the last audio track wraps, again and again, playing or paused.
        PlayerRig rig(disc);
        rig.start();
        rig.dev.ok("play cdaudio from 02:01:00:00");
        rig.player.refresh();
        for (const char* shown : {"01 00:00", "02 00:00", "01 00:00"}) {
            leftClick(rig, El::Next);
            EXPECT_EQ(rig.display(), shown);
            EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "playing");
        }
        leftClick(rig, El::Next);
        rig.dev.clock.advance(3000);
        rig.player.play();  // pause
        leftClick(rig, El::Next);
        EXPECT_EQ(rig.display(), "01 00:00");
        EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "stopped");
        EXPECT_EQ(rig.el(El::Indicator).picture, Pic::IndPause);
        rig.player.play();
        EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "playing");
        EXPECT_EQ(rig.dev.reply("status cdaudio position"), "01:00:00:00");
    }
    {
        // Previous goes back through the audio tracks only.
        PlayerRig rig(disc);
        rig.start();
        rig.dev.ok("play cdaudio from 2");
        rig.player.refresh();
        leftClick(rig, El::Previous);
        EXPECT_EQ(rig.dev.reply("status cdaudio position"), "01:00:00:00");
        leftClick(rig, El::Previous);
        EXPECT_EQ(rig.dev.reply("status cdaudio position"), "01:00:00:00");
        EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "playing");
    }
    {
        // The menu lists every track as on any disc; the data track's item
        // is refused by the device, and Play goes on from where it stopped.
        PlayerRig rig(disc);
        rig.start();
        rig.player.rebuildTrackMenu();
        EXPECT_EQ(rig.player.menu().trackCount(), 3);
        for (int n = 1; n <= 3; ++n) {
            EXPECT_TRUE(rig.player.menu().tracks()[static_cast<std::size_t>(n)].enabled) << n;
            EXPECT_EQ(rig.player.menu().tracks()[static_cast<std::size_t>(n)].caption, PopupMenu::trackCaption(n));
        }
        rig.dev.ok("play cdaudio from 02:01:00:00");
        rig.dev.clock.advance(1000);
        rig.player.runMenuChoice({MenuItem::PlayTrack, 3});
        EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "stopped") << "the data track was played";
        rig.player.refresh();
        EXPECT_EQ(rig.el(El::Indicator).picture, Pic::IndPause);
        rig.player.play();
        EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "playing");
        EXPECT_EQ(rig.dev.reply("status cdaudio position"), "02:01:01:00");
        rig.player.runMenuChoice({MenuItem::PlayTrack, 1});
        EXPECT_EQ(rig.dev.reply("status cdaudio position"), "01:00:00:00");
    }
    {
        // Repeat starts the disc again once its audio is over.
        PlayerRig rig(disc);
        rig.prefs.values = {{"Repeat", 1}};
        rig.start();
        rig.dev.ok("play cdaudio from 02:02:57:00");
        rig.player.state().parkedAtStart = false;
        bool restarted = false;
        for (int second = 0; second < 12 && !restarted; ++second) {
            rig.dev.clock.advance(1000);
            if (rig.player.face().timer(TimerId::EndOfDisc).running)
                rig.player.onTimer(TimerId::EndOfDisc);
            rig.player.onTimer(TimerId::StatusRefresh);
            restarted = rig.player.device().mode == DriveMode::Playing && rig.display().starts_with("01");
        }
        EXPECT_TRUE(restarted);
        EXPECT_FALSE(rig.player.face().timer(TimerId::EndOfDisc).running);
    }
}
