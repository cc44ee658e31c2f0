/*
 * Drives play, stop, eject and the end-of-disc watch on a player over a simulated drive, then
 * checks the commands sent, the player's state and the face it shows. Buttons go through click(),
 * while calls on rig.dev reach the device behind the player's back, so tests that start the disc
 * that way clear parkedAtStart by hand. take() hands over the commands logged so far, and a call
 * whose result is dropped empties the log before the step under test. The tests advance the clock
 * and call refresh() or onTimer() themselves, which lets the end-of-disc count be followed tick by
 * tick.
 */
#include "player_fixture.h"

#include "device/position_text.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Track lengths in milliseconds. They add up to 626333 ms, or 10 minutes 26 seconds, which gives
// the parked display "03 10:26" expected after a stop.
const std::string kDisc = "sim:245333,180000,201000";
using Commands = std::vector<std::string>;

// Left-clicks an element as the pointer would.
void click(PlayerRig& rig, El el)
{
    rig.player.pointerPress(el, MouseButton::Left, 10, 10);
    rig.player.pointerRelease(el, MouseButton::Left, 10, 10);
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
        // Meeting a new track makes the refresh read its texts, which adds commands to the log.
        // Track 1 was read before the click, so 0 means nothing extra. Cases that start track 2
        // directly on the device expect 2, except "playing", whose own refresh has read it by
        // then.
        int newTrack = 0;  // the track the refresh finds when it is not track 1
    };
    const Case cases[] = {
        {"parked", [](PlayerRig&) {}, {"status cdaudio mode", "seek cdaudio to start", "play cdaudio"}, true},
        {"parked while the device plays",
         [](PlayerRig& r) { r.dev.ok("play cdaudio from 2"); },
         {"status cdaudio mode", "seek cdaudio to start", "play cdaudio"}, true},
        {"playing",
         [](PlayerRig& r) {
             // The play command goes straight to the device, so the flag from startup would still
             // say parked. Left true, the click would seek to the start and play, as in the case
             // above, instead of pausing.
             r.player.state().parkedAtStart = false;
             r.dev.ok("play cdaudio from 2");
             r.player.refresh();
         },
         {"status cdaudio mode", "pause cdaudio"}, false},
        {"paused by the player",
         [](PlayerRig& r) {
             r.player.state().parkedAtStart = false;
             r.dev.ok("play cdaudio from 2");
             r.dev.ok("pause cdaudio");
         },
         {"status cdaudio mode", "play cdaudio"}, true, 2},
        {"seeking",
         [](PlayerRig& r) {
             r.player.state().parkedAtStart = false;
             // The drive is still seeking when the click comes, and the player then sends nothing
             // of its own after the mode query.
             r.dev.sim->setSettleTime(5000);
             r.dev.ok("play cdaudio from 2");
         },
         {"status cdaudio mode"}, false, 2},
        {"paused by the device",
         [](PlayerRig& r) {
             r.player.state().parkedAtStart = false;
             r.dev.sim->holdMode(DriveMode::Paused);
         },
         {"status cdaudio mode"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig(kDisc);
        rig.start();
        rig.player.refresh();  // has read track 1's titles
        c.prepare(rig);
        rig.take();
        click(rig, El::Play);
        // The log is expected in this order: the click's own commands, the refresh it ends with,
        // then the text queries for a newly met track.
        const Commands refreshed = concat(c.playingAfter ? playingRefreshCommands() : refreshCommands(false),
                                          c.newTrack ? trackTextCommands(c.newTrack) : Commands{});
        EXPECT_EQ(rig.take(), concat(c.sent, refreshed));
        EXPECT_FALSE(rig.state().parkedAtStart);
        EXPECT_EQ(rig.dev.reply("status cdaudio mode") == "playing", c.playingAfter);
    }
}

TEST(Play, PauseAndResumeLook)
{
    PlayerRig rig(kDisc);
    rig.start();
    click(rig, El::Play);
    EXPECT_EQ(rig.el(El::Indicator).picture, Pic::IndPlay);
    EXPECT_EQ(rig.el(El::Play).picture, Pic::pausearr);
    rig.dev.clock.advance(3000);
    rig.player.refresh();
    EXPECT_EQ(rig.display(), "01 00:03");
    click(rig, El::Play);
    EXPECT_EQ(rig.el(El::Indicator).picture, Pic::IndPause);
    EXPECT_EQ(rig.el(El::Play).picture, Pic::playarr);
    EXPECT_TRUE(rig.el(El::Stop).enabled);
    EXPECT_EQ(rig.display(), "01 00:03");
    click(rig, El::Play);
    EXPECT_EQ(rig.el(El::Indicator).picture, Pic::IndPlay);
}

TEST(Stop, ParksTheDiscFromAnyState)
{
    PlayerRig rig(kDisc);
    rig.start();
    click(rig, El::Play);
    // Seventy seconds in, the disc is well away from its start, so the position 01:00:00:00 below
    // has to come from the seek.
    rig.dev.clock.advance(70000);
    rig.take();
    // Once by a click, then again while parked (stop is disabled then, so
    // the second goes through the command itself, as a key does).
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            click(rig, El::Stop);
        else
            rig.player.stop();
        EXPECT_EQ(rig.take(), concat({"stop cdaudio", "seek cdaudio to start"}, refreshCommands(true))) << round;
        EXPECT_TRUE(rig.state().parkedAtStart);
        EXPECT_EQ(rig.el(El::Indicator).picture, Pic::IndStop);
        EXPECT_EQ(rig.display(), "03 10:26");
        EXPECT_FALSE(rig.el(El::Stop).enabled);
        EXPECT_EQ(rig.dev.reply("status cdaudio position"), "01:00:00:00");
    }
}

TEST(Eject, OpensAndClosesTheDoor)
{
    PlayerRig rig(kDisc);
    rig.start();
    click(rig, El::Eject);
    // The whole list is compared: with the door open the refresh asks for the mode and the number
    // of tracks and nothing more.
    EXPECT_EQ(rig.take(), (Commands{"set cdaudio door open", "status cdaudio mode", "status cdaudio number of tracks"}));
    EXPECT_FALSE(rig.state().doorClosed);
    EXPECT_TRUE(rig.state().parkedAtStart);
    EXPECT_EQ(rig.player.menu().trackCount(), 0);
    rig.player.refresh();
    EXPECT_EQ(rig.el(El::Indicator).picture, Pic::IndNoCD);
    EXPECT_FALSE(rig.state().doorClosed);

    click(rig, El::Eject);
    rig.take();
    EXPECT_TRUE(rig.state().doorClosed);
    rig.player.refresh();
    EXPECT_TRUE(rig.state().doorClosed);
    EXPECT_EQ(rig.player.menu().trackCount(), 3);
    rig.take();
    click(rig, El::Eject);
    EXPECT_EQ(rig.take().front(), "set cdaudio door open");
}

TEST(Eject, TrayPushedShutByHandWithNoDisc)
{
    PlayerRig rig(kDisc);
    rig.start();
    click(rig, El::Eject);
    rig.dev.sim->removeDisc();
    // The door moves without a command from the player, so doorClosed is out of date. With no disc
    // to be found it stays false, and the next click sends a close to a tray that is already shut.
    // That click brings the flag back in step, and the one after it opens the door.
    rig.dev.sim->setDoor(false);
    rig.player.refresh();
    EXPECT_FALSE(rig.state().doorClosed) << "no disc found, so the flag stays";
    rig.take();
    click(rig, El::Eject);
    EXPECT_EQ(rig.take().front(), "set cdaudio door closed");
    click(rig, El::Eject);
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
        // Millisecond positions include the two seconds before track 1, so this 15 s disc ends at
        // 17000. From 14000 there are 3000 ms left; the first pass of the loop leaves 2000, and
        // its refresh arms the end-of-disc timer.
        rig.dev.ok("play cdaudio from 14000");
        rig.player.state().parkedAtStart = false;

        // Drive both 1000 ms timers and the clock as the window would.
        int ticks = 0;
        // Stays -1 until the watch has ended. The loop gives up after ten seconds, so a watch that
        // does not end fails the assertion instead of hanging the test.
        int ticksToAct = -1;
        for (int second = 0; second < 10 && ticksToAct < 0; ++second) {
            rig.dev.clock.advance(1000);
            rig.player.onTimer(TimerId::StatusRefresh);
            if (rig.player.face().timer(TimerId::EndOfDisc).running) {
                // Emptied before the tick, so that after the loop the log holds just what the
                // deciding tick sent.
                rig.take();
                rig.player.onTimer(TimerId::EndOfDisc);
                ++ticks;
                if (!rig.player.face().timer(TimerId::EndOfDisc).running)
                    ticksToAct = ticks;
            }
        }
        ASSERT_EQ(ticksToAct, 5);
        const Commands sent = rig.take();
        if (repeat) {
            EXPECT_EQ(Commands(sent.begin(), sent.begin() + 3), (Commands{"stop cdaudio", "seek cdaudio to start", "play cdaudio"}));
            EXPECT_FALSE(rig.state().parkedAtStart);
            EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "playing");
            EXPECT_EQ(rig.el(El::Indicator).picture, Pic::IndPlay);
            EXPECT_EQ(rig.display(), "01 00:00");
        } else {
            // Without repeat the device has come to its end by itself, so parking sends neither
            // stop nor seek: the flag changes and a refresh shows the parked look.
            EXPECT_EQ(sent, refreshCommands(true));
            EXPECT_TRUE(rig.state().parkedAtStart);
            EXPECT_EQ(rig.el(El::Indicator).picture, Pic::IndStop);
            EXPECT_EQ(rig.display(), "02 00:15");
        }
    }
}

TEST(EndOfDisc, AMissedEndDoesNotBlockTheNextOne)
{
    PlayerRig rig("sim:10000,5000");
    rig.start();
    rig.dev.ok("set cdaudio time format milliseconds");
    rig.dev.ok("play cdaudio from 15200");
    rig.player.state().parkedAtStart = false;
    rig.player.refresh();
    ASSERT_TRUE(rig.player.face().timer(TimerId::EndOfDisc).running);
    // The user starts the disc again in the last seconds.
    rig.dev.ok("play cdaudio from 1");
    // The count runs out while the disc plays from its start again. The fifth tick finds the
    // device playing, so it ends the watch without a restart.
    for (int tick = 0; tick < 5; ++tick) {
        rig.dev.clock.advance(1000);
        rig.player.refresh();
        rig.player.onTimer(TimerId::EndOfDisc);
    }
    EXPECT_FALSE(rig.player.face().timer(TimerId::EndOfDisc).running);
    EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "playing");

    rig.dev.ok("set cdaudio time format milliseconds");
    // 1500 ms before the end at 17000, so one refresh arms the watch and the two-second advance
    // below runs past the end.
    rig.dev.ok("play cdaudio from 15500");
    rig.player.refresh();
    EXPECT_TRUE(rig.player.face().timer(TimerId::EndOfDisc).running);
    // Armed afresh: once the disc is over, the fifth tick acts.
    rig.dev.clock.advance(2000);
    rig.player.refresh();
    ASSERT_EQ(rig.player.device().mode, DriveMode::Stopped);
    rig.take();
    for (int tick = 0; tick < 4; ++tick)
        rig.player.onTimer(TimerId::EndOfDisc);
    // Four silent ticks also show that nothing of the earlier count was carried over.
    EXPECT_TRUE(rig.take().empty());
    rig.player.onTimer(TimerId::EndOfDisc);
    EXPECT_EQ(rig.take().at(0), "stop cdaudio");
}

TEST(EndOfDisc, TheUsersCommandDuringTheCountIsNotUndone)
{
    const struct {
        const char* what;
        // From 15100 there are 1900 ms left, enough to arm the watch at once. After the first
        // second 900 ms remain, so the user's command still meets a playing disc.
        std::int64_t from;  // ms: where the disc plays when the watch is armed
        std::function<void(PlayerRig&)> command;
        // A drive paused by command answers "stopped", the same word as at the end of the disc.
        // The mode alone cannot tell the two apart, so the pause case depends on the command
        // itself ending the watch.
        const char* mode;   // the device's mode once the watch's ticks are over
        bool parked;
    } cases[] = {
        {"stop", 15100, [](PlayerRig& r) { click(r, El::Stop); }, "stopped", true},
        {"stop key", 15100, [](PlayerRig& r) { r.player.keyTyped(U's'); }, "stopped", true},
        {"pause", 15100, [](PlayerRig& r) { click(r, El::Play); }, "stopped", false},
        {"eject", 15100, [](PlayerRig& r) { click(r, El::Eject); }, "open", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerRig rig("sim:10000,5000");
        rig.start();  // repeat on by default
        ASSERT_TRUE(rig.state().repeat);
        rig.dev.ok("set cdaudio time format milliseconds");
        rig.dev.ok("play cdaudio from " + std::to_string(c.from));
        rig.player.state().parkedAtStart = false;
        rig.player.refresh();
        ASSERT_TRUE(rig.player.face().timer(TimerId::EndOfDisc).running);
        // A tick of the count with the disc still playing, the user's
        // command, then the rest of the ticks as the window delivers them.
        rig.dev.clock.advance(1000);
        rig.player.refresh();
        rig.player.onTimer(TimerId::EndOfDisc);
        ASSERT_EQ(rig.player.device().mode, DriveMode::Playing);
        c.command(rig);
        EXPECT_FALSE(rig.player.face().timer(TimerId::EndOfDisc).running);
        rig.take();
        for (int tick = 0; tick < 4; ++tick) {
            rig.dev.clock.advance(1000);
            rig.player.refresh();
            // A stopped timer gets no ticks, but the refreshes go on, so a refresh that wrongly
            // armed the watch again would show up here.
            if (rig.player.face().timer(TimerId::EndOfDisc).running)
                rig.player.onTimer(TimerId::EndOfDisc);
        }
        const Commands sent = rig.take();
        for (const char* restart : {"stop cdaudio", "seek cdaudio to start", "play cdaudio"})
            EXPECT_EQ(std::count(sent.begin(), sent.end(), restart), 0) << restart;
        EXPECT_EQ(rig.dev.reply("status cdaudio mode"), c.mode);
        EXPECT_EQ(rig.state().parkedAtStart, c.parked);
    }

    // A resume at the very end plays nothing: the watch still starts the disc over.
    PlayerRig rig("sim:10000,5000");
    rig.start();
    rig.dev.ok("set cdaudio time format milliseconds");
    rig.dev.ok("play cdaudio from 16000");
    rig.player.state().parkedAtStart = false;
    rig.player.refresh();
    ASSERT_TRUE(rig.player.face().timer(TimerId::EndOfDisc).running);
    rig.dev.clock.advance(1500);
    rig.player.refresh();
    ASSERT_EQ(rig.player.device().mode, DriveMode::Stopped);
    click(rig, El::Play);
    for (int tick = 0; tick < 5; ++tick) {
        rig.dev.clock.advance(1000);
        rig.player.refresh();
        rig.player.onTimer(TimerId::EndOfDisc);
    }
    EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "playing");
    EXPECT_EQ(parseTmsf(rig.dev.reply("status cdaudio position")).value_or(Tmsf{}).track, 1);
}

TEST(EndOfDisc, SeenInTheLastTwoSecondsOfEveryDisc)
{
    // Each disc is started with -play at the start of track 1; `audioMs` of
    // audio then follow before the device stops.
    const struct {
        const char* what;
        const char* disc;
        // Counted from track 1, so the 1000 ms hidden before it are left out. The enhanced disc's
        // 60000 ms of data count in the parked track number, 03, but not in the time, 00:08.
        std::int64_t audioMs;
        const char* parked;  // the display once parked
    } discs[] = {
        {"standard", "sim:5000,3000", 8000, "02 00:08"},
        {"hidden track before track 1", "sim:h1000,3026", 3026, "01 00:03"},
        {"enhanced CD", "sim:5000,3000,d60000", 8000, "03 00:08"},
    };
    for (const auto& d : discs) {
        for (bool repeat : {true, false}) {
            SCOPED_TRACE(std::string(d.what) + (repeat ? ", repeat on" : ", repeat off"));
            PlayerRig rig(d.disc);
            rig.prefs.values = {{"Repeat", repeat ? 1 : 0}};
            rig.start(true);
            ASSERT_EQ(rig.dev.reply("status cdaudio mode"), "playing");
            const auto timerRuns = [&] { return rig.player.face().timer(TimerId::EndOfDisc).running; };
            // A second of the window's life: the end-of-disc timer, armed by
            // an earlier refresh, ticks; then the status refresh.
            std::int64_t now = 0;
            // The timer ticks before the refresh, so the refresh that arms it does not also use up
            // a tick, and the fifth tick falls five full seconds after arming.
            const auto second = [&] {
                now += 1000;
                rig.dev.clock.advance(1000);
                if (timerRuns())
                    rig.player.onTimer(TimerId::EndOfDisc);
                rig.player.onTimer(TimerId::StatusRefresh);
            };

            std::int64_t began = 0;
            // With repeat on, the second round shows that the watch arms again after its own
            // restart.
            for (int round = 0; round < (repeat ? 2 : 1); ++round) {
                SCOPED_TRACE(round);
                const std::int64_t end = began + d.audioMs;
                while (!timerRuns() && now < end + 5000)
                    second();
                ASSERT_TRUE(timerRuns());
                // Refreshes fall on whole seconds. For 8000 ms of audio the last two seconds begin
                // at 6000, which is itself a refresh. For 3026 ms they begin at 1026, so the first
                // refresh inside them is at 2000, just under the limit of 2026.
                EXPECT_GE(now, end - 2000) << "armed before the last two seconds";
                EXPECT_LT(now, end - 1000) << "armed later than the first refresh inside them";
                const std::int64_t armedAt = now;

                while (timerRuns() && now < armedAt + 10000) {
                    second();
                    if (timerRuns() && now >= end) {
                        EXPECT_EQ(rig.el(El::Indicator).picture, Pic::IndPause) << now;
                        EXPECT_EQ(rig.player.device().mode, DriveMode::Stopped) << now;
                    }
                }
                ASSERT_FALSE(timerRuns());
                EXPECT_EQ(now, armedAt + 5000) << "the fifth tick acts";
                // Armed at 6000, the watch acts at 11000, 3000 ms after an end at 8000. Armed at
                // 2000, it acts at 7000, 3974 ms after an end at 3026.
                EXPECT_GE(now - end, 3000) << "the pause look after the end";
                EXPECT_LE(now - end, 4000) << "the pause look after the end";
                began = now;
            }
            if (repeat) {
                EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "playing");
                EXPECT_EQ(rig.display(), "01 00:00");
            } else {
                EXPECT_TRUE(rig.state().parkedAtStart);
                EXPECT_EQ(rig.el(El::Indicator).picture, Pic::IndStop);
                EXPECT_EQ(rig.display(), d.parked);
                // Three more seconds on the parked disc: the refreshes must not arm the watch
                // again.
                for (int i = 0; i < 3; ++i)
                    second();
                EXPECT_FALSE(timerRuns());
                EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "stopped");
            }
        }
    }
}
