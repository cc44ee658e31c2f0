// Holding rewind and fast-forward on the simulated drive: the display runs
// by timer ticks that the tests deliver, the release positions the device.

#include "player_fixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// 4:05.333, 3:00, 3:21; track 1 starts at 2000 ms, track 2 at 247,333.
const std::string kDisc = "sim:245333,180000,201000";
using Commands = std::vector<std::string>;
constexpr MouseButton L = MouseButton::Left, R = MouseButton::Right;

TimerId timerOf(El el)
{
    return el == El::FastForward ? TimerId::ScrubForward : TimerId::ScrubBack;
}

struct Rig : PlayerRig {
    Rig() : PlayerRig(kDisc) { start(); }
    // The disc playing `ms` into `track`, as the refresh then shows it.
    void playingAt(int track, int ms)
    {
        dev.ok("play cdaudio from " + std::to_string(track));
        stateOf(player).parkedAtStart = false;
        dev.clock.advance(ms);
        player.refresh();
        take();
    }
    void parked()
    {
        player.refresh();
        take();
    }
    void press(El el, MouseButton b = L) { player.pointerPress(el, b, 10, 10); }
    void release(El el, MouseButton b = L) { player.pointerRelease(el, b, 10, 10); }
    void tick(El el)
    {
        ASSERT_TRUE(player.face().timer(timerOf(el)).running);
        player.onTimer(timerOf(el));
    }
    const TimerState& timer(TimerId id) const { return player.face().timer(id); }
};

}  // namespace

TEST(Scrub, DisplayAcrossTrackBoundaries)
{
    const Commands ffwdTick = {"set cdaudio time format milliseconds", "status cdaudio number of tracks"};
    auto ffwd = [&](int track) { return concat(ffwdTick, {"status cdaudio length track " + std::to_string(track)}); };
    const std::string tmsf = "set cdaudio time format tmsf";
    struct Case {
        const char* name;
        std::function<void(Rig&)> prepare;
        El button;
        std::vector<std::string> shown;  // after the press, then after each tick
        Commands sent;                   // by the press and the ticks
    };
    const std::vector<Case> cases = {
        {"fast-forward from the parked disc: track 1 at 00:00, no step", [](Rig& r) { r.parked(); },
         El::FastForward, {"01 00:00", "01 00:01", "01 00:02"}, concat(ffwd(1), ffwd(1))},
        {"fast-forward over the end of 245,333 ms: 04:05 is not past it", [](Rig& r) { r.playingAt(1, 243'500); },
         El::FastForward, {"01 04:04", "01 04:05", "02 00:00", "02 00:01"},
         concat(concat(concat(ffwd(1), ffwd(1)), {tmsf}), ffwd(2))},
        {"fast-forward past the last track: track 1", [](Rig& r) { r.playingAt(3, 199'500); },
         El::FastForward, {"03 03:20", "03 03:21", "01 00:00", "01 00:01"},
         concat(concat(concat(ffwd(3), ffwd(3)), {tmsf}), ffwd(1))},
        {"fast-forward carries a minute", [](Rig& r) { r.playingAt(2, 58'500); },
         El::FastForward, {"02 00:59", "02 01:00"}, ffwd(2)},
        {"rewind from 00:00 of track 1: the last track at its length", [](Rig& r) { r.playingAt(1, 400); },
         El::Rewind, {"03 03:21", "03 03:20", "03 03:19"},
         {"status cdaudio number of tracks", "status cdaudio length track 3"}},
        {"rewind from 00:00 of track 3: track 2 at its length", [](Rig& r) { r.playingAt(3, 0); },
         El::Rewind, {"02 03:00", "02 02:59"}, {"status cdaudio number of tracks", "status cdaudio length track 2"}},
        {"rewind from the parked disc: the end of the last track", [](Rig& r) { r.parked(); },
         El::Rewind, {"03 03:21", "03 03:20"}, {"status cdaudio number of tracks", "status cdaudio length track 3"}},
        {"rewind borrows a minute", [](Rig& r) { r.playingAt(2, 60'500); },
         El::Rewind, {"02 00:59", "02 00:58"}, {"status cdaudio number of tracks"}},
        {"rewind crosses back over track 2's start", [](Rig& r) { r.playingAt(2, 1'200); },
         El::Rewind, {"02 00:00", "01 04:05", "01 04:04"},
         {"status cdaudio number of tracks", "status cdaudio length track 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.prepare(rig);
        rig.press(c.button);
        std::vector<std::string> shown = {rig.display()};
        for (std::size_t i = 1; i < c.shown.size(); ++i) {
            rig.tick(c.button);
            shown.push_back(rig.display());
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(rig.take(), c.sent);
        EXPECT_FALSE(rig.state().parkedAtStart);
        EXPECT_FALSE(rig.timer(TimerId::StatusRefresh).running) << "the refresh would overwrite the display";
        EXPECT_EQ(rig.el(c.button).picture, c.button == El::FastForward ? Pic::ffwdab : Pic::rewab);
    }
}

TEST(Scrub, TickScheduleOfEachButton)
{
    struct Case {
        El button;
        // The interval after tick n, from the tick that reaches it on.
        std::vector<std::pair<int, int>> steps;
        int lastCounted;
    };
    const Case cases[] = {
        {El::FastForward, {{1, 250}, {4, 120}, {15, 40}, {45, 35}}, 45},
        {El::Rewind, {{1, 250}, {4, 120}, {15, 80}, {50, 40}}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(elSpec(c.button).name);
        Rig rig;
        rig.playingAt(2, 90'000);
        for (int hold = 0; hold < 2; ++hold) {
            rig.press(c.button);
            const TimerState& t = rig.timer(timerOf(c.button));
            EXPECT_TRUE(t.running);
            EXPECT_EQ(t.interval, 250) << "every hold starts at 250 ms";
            std::vector<int> intervals, expected;
            unsigned restarts = 0;
            for (int n = 1; n <= 60; ++n) {
                const unsigned before = t.countdowns;
                rig.tick(c.button);
                restarts += t.countdowns != before;
                intervals.push_back(t.interval);
                int want = 0;
                for (const auto& [from, ms] : c.steps)
                    want = n >= from ? ms : want;
                expected.push_back(want);
            }
            EXPECT_EQ(intervals, expected);
            EXPECT_EQ(restarts, c.steps.size() - 1) << "each new interval restarts the countdown once";
            // A hold far beyond 16 bits of ticks: the count stays at the last step.
            for (int n = 0; n < 33'000; ++n)
                rig.player.onTimer(timerOf(c.button));
            EXPECT_EQ(rig.player.scrub().ticks(), c.lastCounted);
            EXPECT_EQ(t.interval, c.steps.back().second);
            rig.release(c.button);
            EXPECT_FALSE(t.running);
            EXPECT_EQ(t.interval, 250);
        }
    }
}

TEST(Scrub, ReleasePositionsTheDeviceAtTheShownTime)
{
    const std::string ms = "set cdaudio time format milliseconds";
    struct Case {
        const char* name;
        std::function<void(Rig&)> prepare;
        El button;
        int ticks;
        Commands sent;       // by the release
        const char* landed;  // the device's position after it (tmsf)
        DriveMode mode;
    };
    const std::vector<Case> cases = {
        {"playing: one play command, no pause", [](Rig& r) { r.playingAt(2, 10'500); }, El::FastForward, 0,
         concat({ms, "status cdaudio position track 02", "play cdaudio from 258733"}, playingRefreshCommands()),
         "02:00:11:30", DriveMode::Playing},
        {"paused by the player: pause, then seek", [](Rig& r) {
             r.playingAt(2, 10'500);
             r.player.play();
             r.take();
         },
         El::Rewind, 3,
         concat({ms, "status cdaudio position track 02", "pause cdaudio", "seek cdaudio to 253733"},
                refreshCommands(false)),
         "02:00:06:30", DriveMode::Stopped},
        {"parked, released at once: track 1 + 400 ms", [](Rig& r) { r.parked(); }, El::FastForward, 0,
         concat({ms, "status cdaudio position track 01", "pause cdaudio", "seek cdaudio to 2400"},
                refreshCommands(false)),
         "01:00:00:30", DriveMode::Stopped},
        {"across a track: the shown track's start", [](Rig& r) { r.playingAt(1, 244'500); }, El::FastForward, 3,
         concat(concat({ms, "status cdaudio position track 02", "play cdaudio from 249733"}, playingRefreshCommands()),
                trackTextCommands(2)),
         "02:00:02:30", DriveMode::Playing},
        {"a track start that is not a number: no positioning", [](Rig& r) {
             r.playingAt(2, 10'500);
             r.sink.failWhen = [](const std::string& c) { return c.starts_with("status cdaudio position track"); };
         },
         El::FastForward, 0, concat({ms, "status cdaudio position track 02"}, playingRefreshCommands()), "02:00:10:37",
         DriveMode::Playing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.prepare(rig);
        rig.press(c.button);
        for (int i = 0; i < c.ticks; ++i)
            rig.tick(c.button);
        rig.take();
        rig.release(c.button);
        EXPECT_EQ(rig.take(), c.sent);
        EXPECT_EQ(rig.player.device().position, c.landed);
        EXPECT_EQ(rig.player.device().mode, c.mode);
        EXPECT_TRUE(rig.timer(TimerId::StatusRefresh).running);
        EXPECT_FALSE(rig.timer(timerOf(c.button)).running);
        EXPECT_EQ(rig.el(c.button).picture, c.button == El::FastForward ? Pic::ffwdarr : Pic::rewarr);
        EXPECT_EQ(rig.state().lastButton, L);
    }
}

TEST(Scrub, TheRightButtonOnlyRecordsItself)
{
    for (El el : {El::FastForward, El::Rewind}) {
        SCOPED_TRACE(elSpec(el).name);
        Rig rig;
        rig.playingAt(2, 10'500);
        const std::string shown = rig.display();
        rig.press(el, R);
        EXPECT_EQ(rig.state().lastButton, R);
        rig.release(el, R);
        EXPECT_EQ(rig.state().lastButton, R);
        EXPECT_TRUE(rig.take().empty());
        EXPECT_EQ(rig.display(), shown);
        EXPECT_FALSE(rig.timer(timerOf(el)).running);
        EXPECT_TRUE(rig.timer(TimerId::StatusRefresh).running);
    }
}

// A typed entry and a hold exclude each other, so no scrub command names the
// "3-" of an entry as its track.
TEST(Scrub, AndATypedEntry)
{
    auto noEntryText = [](const Commands& sent) {
        for (const std::string& c : sent)
            EXPECT_EQ(c.find('-'), std::string::npos) << c;
    };
    {
        SCOPED_TRACE("a press gives up a pending entry");
        Rig rig;
        rig.playingAt(2, 10'500);
        rig.player.keyTyped(U'3');
        ASSERT_EQ(rig.caption(El::Track), "3-");
        rig.press(El::FastForward);
        EXPECT_FALSE(rig.timer(TimerId::TrackEntry).running);
        EXPECT_FALSE(rig.timer(TimerId::StatusRefresh).running);
        EXPECT_EQ(rig.display(), "02 00:11");
        rig.release(El::FastForward);
        const Commands sent = rig.take();
        noEntryText(sent);
        EXPECT_NE(std::find(sent.begin(), sent.end(), "play cdaudio from 258733"), sent.end());
    }
    {
        SCOPED_TRACE("on a paused disc, whose refresh leaves the display alone");
        Rig rig;
        rig.playingAt(2, 10'500);
        rig.dev.ok("pause cdaudio");
        rig.player.refresh();
        rig.player.keyTyped(U'3');
        ASSERT_EQ(rig.caption(El::Track), "3-");
        rig.press(El::Rewind);
        EXPECT_EQ(rig.caption(El::Track), "02");
        rig.release(El::Rewind);
        const Commands sent = rig.take();
        noEntryText(sent);
        EXPECT_NE(std::find(sent.begin(), sent.end(), "seek cdaudio to 256733"), sent.end());
    }
    {
        SCOPED_TRACE("digits during a hold are not taken");
        Rig rig;
        rig.playingAt(2, 10'500);
        rig.press(El::Rewind);
        rig.player.keyTyped(U'3');
        EXPECT_FALSE(rig.timer(TimerId::TrackEntry).running);
        EXPECT_EQ(rig.display(), "02 00:09");
        rig.release(El::Rewind);
        const Commands sent = rig.take();
        noEntryText(sent);
        EXPECT_NE(std::find(sent.begin(), sent.end(), "play cdaudio from 256733"), sent.end());
    }
}

// Before the hidden audio of track 0, as before track 1, comes the end of
// the last track: no track below the first is ever asked for.
TEST(Scrub, RewindFromTheHiddenTrackGoesToTheLastTrack)
{
    PlayerRig rig("sim:h3000,20000,30000");
    rig.start();
    rig.dev.ok("play cdaudio from 0");
    stateOf(rig.player).parkedAtStart = false;
    rig.player.refresh();
    rig.take();
    rig.player.pointerPress(El::Rewind, MouseButton::Left, 10, 10);
    EXPECT_EQ(rig.display(), "02 00:30");
    for (const std::string& c : rig.take())
        EXPECT_EQ(c.find("track -"), std::string::npos) << c;
}

TEST(Scrub, AReleaseEndsTheHoldEvenWhenAKeyDisabledTheButton)
{
    Rig rig;
    rig.dev.sim->setSettleTime(3000);
    rig.playingAt(2, 10'500);
    rig.press(El::FastForward);
    rig.player.keyTyped(U'.');  // the next track: the drive seeks, the refresh disables scrubbing
    ASSERT_FALSE(rig.el(El::FastForward).enabled);
    rig.release(El::FastForward);
    EXPECT_FALSE(rig.timer(TimerId::ScrubForward).running);
    EXPECT_TRUE(rig.timer(TimerId::StatusRefresh).running);
}

// The press clears the parked flag, the release's positioning does not: a
// stop during the hold leaves the player parked, with the parked look.
TEST(Scrub, AStopDuringAHoldStaysParkedAfterTheRelease)
{
    for (El el : {El::FastForward, El::Rewind}) {
        SCOPED_TRACE(elSpec(el).name);
        Rig rig;
        rig.playingAt(2, 10'500);
        rig.press(el);
        rig.tick(el);
        rig.player.keyTyped(U's');
        ASSERT_TRUE(rig.state().parkedAtStart);
        rig.take();
        rig.release(el);
        const Commands sent = rig.take();
        EXPECT_NE(std::find(sent.begin(), sent.end(), "pause cdaudio"), sent.end()) << "the release still positions";
        EXPECT_TRUE(rig.state().parkedAtStart);
        EXPECT_EQ(rig.el(El::Indicator).picture, Pic::IndStop);
        EXPECT_EQ(rig.display(), "03 10:26") << "the track count and the disc's length";
        EXPECT_FALSE(rig.el(El::Stop).enabled);
    }
}
