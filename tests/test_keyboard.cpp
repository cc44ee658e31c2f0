// Characters typed on the window, on the simulated drive: the command keys
// and the typed track entry with its two-second timer.

#include "player_fixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

const std::string kTwelveTracks =
    "sim:245333,180000,201000,187000,240000,198000,222000,176000,263000,205000,231000,189000";
using Commands = std::vector<std::string>;
constexpr char32_t kEntryTimeUp = 0;  // in a key sequence: the entry timer ticks

// What the keys made the device do, without the queries and time formats.
Commands actions(const Commands& sent)
{
    Commands out;
    for (const std::string& c : sent)
        if (!c.starts_with("status ") && !c.starts_with("info ") && !c.starts_with("set cdaudio time format"))
            out.push_back(c);
    return out;
}

void type(PlayerRig& rig, std::u32string_view keys)
{
    for (char32_t c : keys) {
        if (c != kEntryTimeUp) {
            rig.player.keyTyped(c);
        } else if (rig.player.face().timer(TimerId::TrackEntry).running) {
            rig.dev.clock.advance(2000);
            rig.player.onTimer(TimerId::TrackEntry);
        }
    }
}

}  // namespace

TEST(Keyboard, KeysAndTheTypedTrack)
{
    struct Case {
        const char* name;
        std::string disc;
        std::u32string keys;
        Commands actions;
        std::string track;  // the track display afterwards
        bool pending;       // an entry waits for its timer
        bool parked;
        MouseButton lastButton;  // Right before the keys: digits leave it
    };
    const std::u32string tick(1, kEntryTimeUp);
    constexpr MouseButton L = MouseButton::Left, R = MouseButton::Right;
    const std::vector<Case> cases = {
        {"a digit waits", kTwelveTracks, U"3", {}, "3-", true, true, R},
        {"one digit, then its time is up", kTwelveTracks, U"3" + tick, {"play cdaudio from  3"}, "03", false, false, R},
        {"two digits start their track at once", kTwelveTracks, U"03", {"play cdaudio from  3"}, "03", false, false, R},
        {"a track the disc does not have", kTwelveTracks, U"35", {}, "12", false, true, R},
        {"0 passes the track-count test", kTwelveTracks, U"0" + tick, {"play cdaudio from  0"}, "0-", false, false, R},
        {"a third digit begins a new entry", kTwelveTracks, U"123", {"play cdaudio from  12"}, "3-", true, false, R},
        {"a command key leaves the entry to its timer", kTwelveTracks, U"3p" + tick,
         {"seek cdaudio to start", "play cdaudio", "play cdaudio from  3"}, "03", false, false, L},
        {"next track", kTwelveTracks, U".", {"pause cdaudio", "seek cdaudio to 02:00:00:00"}, "02", false, false, L},
        {"previous track", kTwelveTracks, U",", {"pause cdaudio", "seek cdaudio to 01:00:00:00"}, "12", false, false, L},
        {"play", kTwelveTracks, U"p", {"seek cdaudio to start", "play cdaudio"}, "01", false, false, L},
        {"stop", kTwelveTracks, U"s", {"stop cdaudio", "seek cdaudio to start"}, "12", false, true, L},
        {"eject", kTwelveTracks, U"e", {"set cdaudio door open"}, "12", false, true, L},
        {"capitals and other characters do nothing", kTwelveTracks, U"PSE x\u00e9", {}, "12", false, true, L},
        {"no disc: digits change nothing", "sim:", U"3" + tick, {}, "00", false, false, R},
        {"no disc: the other command keys do nothing", "sim:", U"p.,s", {}, "00", false, false, R},
        {"no disc: e opens the door", "sim:", U"e", {"set cdaudio door open"}, "00", false, true, L},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig(c.disc);
        rig.start();
        rig.player.refresh();
        rig.take();
        stateOf(rig.player).lastButton = MouseButton::Right;
        type(rig, c.keys);
        EXPECT_EQ(actions(rig.take()), c.actions);
        EXPECT_EQ(rig.caption(El::Track), c.track);
        const Face& face = rig.player.face();
        EXPECT_EQ(face.timer(TimerId::TrackEntry).running, c.pending);
        EXPECT_EQ(face.timer(TimerId::StatusRefresh).running, !c.pending) << "the refresh would overwrite the entry";
        EXPECT_EQ(rig.state().parkedAtStart, c.parked);
        EXPECT_EQ(rig.state().lastButton, c.lastButton);
    }
}

TEST(Keyboard, TheCommitInOrder)
{
    PlayerRig rig(kTwelveTracks);
    rig.start();
    rig.player.keyTyped(U'4');
    EXPECT_EQ(rig.take(), Commands{"status cdaudio media present"});
    rig.player.keyTyped(U'2');
    EXPECT_EQ(rig.take(), concat(concat({"status cdaudio media present", "status cdaudio number of tracks"},
                                        refreshCommands(true)),
                                 trackTextCommands(1, true)));
    rig.player.keyTyped(U'7');
    rig.take();
    rig.player.onTimer(TimerId::TrackEntry);
    EXPECT_EQ(rig.take(),
              concat(concat({"status cdaudio number of tracks", "play cdaudio from  7"}, playingRefreshCommands()),
                     trackTextCommands(7)));
    EXPECT_EQ(rig.display(), "07 00:00");
}

TEST(Keyboard, F1OpensTheHelpPage)
{
    PlayerRig rig(kTwelveTracks);
    rig.start();
    rig.player.helpKey();
    EXPECT_EQ(rig.host.calls.back(), "help");
    EXPECT_TRUE(rig.take().empty());
}

// The entry part alone on the device channel: its timer is the window's
// two-second wait for a second digit.
TEST(Keyboard, TheEntryWaitsTwoSecondsForASecondDigit)
{
    SimDevice dev(kTwelveTracks);
    RecordingSink sink(*dev.layer);
    Channel channel(sink);
    Face face;
    PlayerState state;
    state.parkedAtStart = true;
    EndOfDiscWatch endOfDisc(channel, face, state);
    DiscTitleStore titles;
    StatusRefresh refresh(channel, face, state, endOfDisc, titles);
    TrackEntry entry(channel, face, state, refresh);

    const TimerState& wait = face.timer(TimerId::TrackEntry);
    EXPECT_FALSE(wait.running);
    entry.typeDigit('4');
    EXPECT_TRUE(wait.running);
    EXPECT_EQ(wait.interval, 2000);
    EXPECT_FALSE(face.timer(TimerId::StatusRefresh).running);
    EXPECT_TRUE(sink.sent.empty());
    entry.timeUp();
    EXPECT_FALSE(wait.running);
    EXPECT_EQ(actions(sink.sent), Commands{"play cdaudio from  4"});
    EXPECT_FALSE(state.parkedAtStart);
    EXPECT_TRUE(face.timer(TimerId::StatusRefresh).running);
    EXPECT_EQ(face[El::Track].caption, "04");
}
