#include "player_fixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

const std::string kDisc = "sim:245333,180000,201000";
using Commands = std::vector<std::string>;

// Left-clicks an element as the pointer would.
void click(PlayerRig& rig, El el)
{
    rig.player.pointerPress(el, 1, 10, 10);
    rig.player.pointerRelease(el, 1, 10, 10);
    rig.player.pointerClick(el);
}

}  // namespace

TEST(Play, InEachState)
{
    struct Case {
        const char* name;
        std::function<void(PlayerRig&)> prepare;
        Commands sent;  // before the refresh
        bool playingAfter;
    };
    const Case cases[] = {
        {"parked", [](PlayerRig&) {}, {"status cdaudio mode", "seek cdaudio to start", "play cdaudio"}, true},
        {"parked while the device plays",
         [](PlayerRig& r) { r.dev.ok("play cdaudio from 2"); },
         {"status cdaudio mode", "seek cdaudio to start", "play cdaudio"}, true},
        {"playing",
         [](PlayerRig& r) {
             r.player.state().AtStart = 0;
             r.dev.ok("play cdaudio from 2");
             r.player.refresh();
         },
         {"status cdaudio mode", "pause cdaudio"}, false},
        {"paused by the player",
         [](PlayerRig& r) {
             r.player.state().AtStart = 0;
             r.dev.ok("play cdaudio from 2");
             r.dev.ok("pause cdaudio");
         },
         {"status cdaudio mode", "play cdaudio"}, true},
        {"seeking",
         [](PlayerRig& r) {
             r.player.state().AtStart = 0;
             r.dev.sim->setSettleTime(5000);
             r.dev.ok("play cdaudio from 2");
         },
         {"status cdaudio mode"}, false},
        {"paused by the device",
         [](PlayerRig& r) {
             r.player.state().AtStart = 0;
             r.dev.sim->holdMode(DriveMode::Paused);
         },
         {"status cdaudio mode"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig(kDisc);
        rig.start();
        c.prepare(rig);
        rig.take();
        click(rig, El::play);
        EXPECT_EQ(rig.take(), concat(c.sent, c.playingAfter ? playingRefreshCommands() : refreshCommands(false)));
        EXPECT_EQ(rig.state().AtStart, 0);
        EXPECT_EQ(rig.dev.reply("status cdaudio mode") == "playing", c.playingAfter);
    }
}

TEST(Play, PauseAndResumeLook)
{
    PlayerRig rig(kDisc);
    rig.start();
    click(rig, El::play);
    EXPECT_EQ(rig.el(El::Ind).picture, Pic::IndPlay);
    EXPECT_EQ(rig.el(El::play).picture, Pic::pausearr);
    rig.dev.clock.advance(3000);
    rig.player.refresh();
    EXPECT_EQ(rig.display(), "01 00:03");
    click(rig, El::play);
    EXPECT_EQ(rig.el(El::Ind).picture, Pic::IndPause);
    EXPECT_EQ(rig.el(El::play).picture, Pic::playarr);
    EXPECT_TRUE(rig.el(El::stp).enabled);
    EXPECT_EQ(rig.display(), "01 00:03");
    click(rig, El::play);
    EXPECT_EQ(rig.el(El::Ind).picture, Pic::IndPlay);
}

TEST(Stop, ParksTheDiscFromAnyState)
{
    PlayerRig rig(kDisc);
    rig.start();
    click(rig, El::play);
    rig.dev.clock.advance(70000);
    rig.take();
    // Once by a click, then again while parked (stop is disabled then, so
    // the second goes through the command itself, as a key does).
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            click(rig, El::stp);
        else
            rig.player.Stop();
        EXPECT_EQ(rig.take(), concat({"stop cdaudio", "seek cdaudio to start"}, refreshCommands(true))) << round;
        EXPECT_EQ(rig.state().AtStart, 1);
        EXPECT_EQ(rig.el(El::Ind).picture, Pic::IndStop);
        EXPECT_EQ(rig.display(), "03 10:26");
        EXPECT_FALSE(rig.el(El::stp).enabled);
        EXPECT_EQ(rig.dev.reply("status cdaudio position"), "01:00:00:00");
    }
}

TEST(Eject, OpensAndClosesTheDoor)
{
    PlayerRig rig(kDisc);
    rig.start();
    click(rig, El::eject);
    EXPECT_EQ(rig.take(), (Commands{"set cdaudio door open", "status cdaudio mode", "status cdaudio number of tracks"}));
    EXPECT_EQ(rig.state().DoorClosed, 0);
    EXPECT_EQ(rig.state().AtStart, 1);
    EXPECT_EQ(rig.state().MenuTracks, 0);
    rig.player.refresh();
    EXPECT_EQ(rig.el(El::Ind).picture, Pic::IndNoCD);
    EXPECT_EQ(rig.state().DoorClosed, 0);

    click(rig, El::eject);
    rig.take();
    EXPECT_EQ(rig.state().DoorClosed, -1);
    rig.player.refresh();
    EXPECT_EQ(rig.state().DoorClosed, -1);
    EXPECT_EQ(rig.state().MenuTracks, 3);
    rig.take();
    click(rig, El::eject);
    EXPECT_EQ(rig.take().front(), "set cdaudio door open");
}

TEST(Eject, TrayPushedShutByHandWithNoDisc)
{
    PlayerRig rig(kDisc);
    rig.start();
    click(rig, El::eject);
    rig.dev.sim->removeDisc();
    rig.dev.sim->setDoor(false);
    rig.player.refresh();
    EXPECT_EQ(rig.state().DoorClosed, 0) << "no disc found, so the flag stays";
    rig.take();
    click(rig, El::eject);
    EXPECT_EQ(rig.take().front(), "set cdaudio door closed");
    click(rig, El::eject);
    EXPECT_EQ(rig.take().front(), "set cdaudio door open");
}

TEST(EndOfDisc, RepeatOnStartsAgainAndRepeatOffParks)
{
    for (bool repeat : {true, false}) {
        SCOPED_TRACE(repeat ? "repeat on" : "repeat off");
        PlayerRig rig("sim:10000,5000");
        rig.prefs.values = {{"Repeat", repeat ? 1 : 0}};
        rig.start();
        rig.dev.ok("set cdaudio time format milliseconds");
        rig.dev.ok("play cdaudio from 14000");
        rig.player.state().AtStart = 0;

        // Drive both 1000 ms timers and the clock as the window would.
        int ticksToAct = -1;
        for (int second = 0; second < 10 && ticksToAct < 0; ++second) {
            rig.dev.clock.advance(1000);
            rig.player.onTimer(TimerId::StatusUpdate);
            if (rig.player.face().timer(TimerId::Timer2).running) {
                rig.take();
                rig.player.onTimer(TimerId::Timer2);
                if (!rig.player.face().timer(TimerId::Timer2).running)
                    ticksToAct = rig.state().EndTicks;
            }
        }
        ASSERT_EQ(ticksToAct, 5);
        const Commands sent = rig.take();
        if (repeat) {
            EXPECT_EQ(Commands(sent.begin(), sent.begin() + 3), (Commands{"stop cdaudio", "seek cdaudio to start", "play cdaudio"}));
            EXPECT_EQ(rig.state().AtStart, 0);
            EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "playing");
            EXPECT_EQ(rig.el(El::Ind).picture, Pic::IndPlay);
            EXPECT_EQ(rig.display(), "01 00:00");
        } else {
            EXPECT_EQ(sent, refreshCommands(true));
            EXPECT_EQ(rig.state().AtStart, 1);
            EXPECT_EQ(rig.el(El::Ind).picture, Pic::IndStop);
            EXPECT_EQ(rig.display(), "02 00:15");
        }
    }
}

TEST(EndOfDisc, AMissedEndDoesNotBlockTheNextOne)
{
    PlayerRig rig("sim:10000,5000");
    rig.start();
    rig.dev.ok("set cdaudio time format milliseconds");
    rig.dev.ok("play cdaudio from 14000");
    rig.player.state().AtStart = 0;
    rig.player.refresh();
    ASSERT_TRUE(rig.player.face().timer(TimerId::Timer2).running);
    // The user starts the disc again in the last seconds.
    rig.dev.ok("play cdaudio from 1");
    for (int tick = 0; tick < 5; ++tick) {
        rig.dev.clock.advance(1000);
        rig.player.refresh();
        rig.player.onTimer(TimerId::Timer2);
    }
    EXPECT_FALSE(rig.player.face().timer(TimerId::Timer2).running);
    EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "playing");

    rig.dev.ok("set cdaudio time format milliseconds");
    rig.dev.ok("play cdaudio from 15500");
    rig.player.refresh();
    EXPECT_TRUE(rig.player.face().timer(TimerId::Timer2).running);
    EXPECT_EQ(rig.state().EndTicks, 0);
}
