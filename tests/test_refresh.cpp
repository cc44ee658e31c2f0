#include "player_fixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

const std::string kDisc = "sim:245333,180000,201000";

// What the face shows after a refresh, in one comparable line per aspect.
struct Look {
    Pic indicator;
    std::string display;
    std::string enabled;  // prev fwrd play stp eject rew ffwd as 1/0
    std::vector<Pic> pictures;  // same order
};

Look lookOf(const PlayerRig& rig)
{
    Look look{rig.el(El::Ind).picture, rig.display(), "", {}};
    for (El el : {El::prev, El::fwrd, El::play, El::stp, El::eject, El::rew, El::ffwd}) {
        look.enabled += rig.el(el).enabled ? '1' : '0';
        look.pictures.push_back(rig.el(el).picture);
    }
    return look;
}

using P = Pic;

}  // namespace

TEST(Refresh, ModeTable)
{
    struct Case {
        const char* name;
        std::function<void(PlayerRig&)> prepare;
        std::int16_t atStart;
        Look look;
        std::string trackText;
    };
    // Before each case the face holds a marker display "77 77:77" and the
    // indicator IndPlay, so "left as it was" shows.
    const Case cases[] = {
        {"no disc", [](PlayerRig& r) { r.dev.ok("set cdaudio door open"); }, 0,
         {P::IndNoCD, "00 00:00", "0000100", {P::prevdis, P::nextdis, P::playdis, P::stopdis, P::ejectarr, P::rewdis, P::ffwddis}},
         "77"},
        {"parked", [](PlayerRig&) {}, 1,
         {P::IndStop, "03 10:26", "1110111", {P::prevarr, P::nextarr, P::playarr, P::stopdis, P::ejectarr, P::rewarr, P::ffwdarr}},
         "01"},
        {"playing",
         [](PlayerRig& r) {
             r.dev.ok("play cdaudio from 3");
             r.dev.clock.advance(62200);
         },
         0, {P::IndPlay, "03 01:02", "1111111", {P::prevarr, P::nextarr, P::pausearr, P::stoparr, P::ejectarr, P::rewarr, P::ffwdarr}},
         "03"},
        {"paused by the player",
         [](PlayerRig& r) {
             r.dev.ok("play cdaudio from 2");
             r.dev.clock.advance(5000);
             r.dev.ok("pause cdaudio");
         },
         0, {P::IndPause, "77 77:77", "1111111", {P::prevarr, P::nextarr, P::playarr, P::stoparr, P::ejectarr, P::rewarr, P::ffwdarr}},
         "02"},
        {"paused by the device", [](PlayerRig& r) { r.dev.sim->holdMode(DriveMode::Paused); }, 0,
         {P::IndPause, "01 00:00", "1111111", {P::prevarr, P::nextarr, P::reptrue, P::stoparr, P::ejectarr, P::rewarr, P::ffwdarr}},
         "01"},
        {"seeking",
         [](PlayerRig& r) {
             r.dev.sim->setSettleTime(2000);
             r.dev.ok("play cdaudio from 2");
         },
         0, {P::IndPlay, "77 77:77", "0000100", {P::prevdis, P::nextdis, P::pausedis, P::stopdis, P::ejectarr, P::rewdis, P::ffwddis}},
         "02"},
        {"seeking while parked",
         [](PlayerRig& r) {
             r.dev.sim->setSettleTime(2000);
             r.dev.ok("seek cdaudio to start");
         },
         1, {P::IndPlay, "03 10:26", "0000111", {P::prevdis, P::nextdis, P::pausedis, P::stopdis, P::ejectarr, P::rewarr, P::ffwdarr}},
         "01"},
        {"not ready with a disc", [](PlayerRig& r) { r.dev.sim->holdMode(DriveMode::NotReady); }, 0,
         {P::IndPlay, "77 77:77", "1010100", {P::prevarr, P::nextdis, P::reptrue, P::stopdis, P::ejectarr, P::rewdis, P::ffwddis}},
         "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig(kDisc);
        rig.start();
        Face& face = rig.player.face();
        for (El el : {El::pista, El::mins, El::secs})
            face[el].caption = "77";
        face[El::Ind].picture = Pic::IndPlay;
        face[El::play].picture = Pic::reptrue;  // a marker: only some rows set it
        // A mixed pattern of enabled states, so rows that leave them alone show it.
        for (El el : {El::prev, El::play, El::eject, El::fwrd, El::stp, El::rew, El::ffwd})
            face[el].enabled = el == El::prev || el == El::play || el == El::eject;
        rig.player.state().AtStart = c.atStart;
        rig.player.state().TrackText = "77";
        rig.player.state().DoorClosed = 0;
        c.prepare(rig);
        rig.player.refresh();
        const Look look = lookOf(rig);
        EXPECT_EQ(look.indicator, c.look.indicator);
        EXPECT_EQ(look.display, c.look.display);
        EXPECT_EQ(look.enabled, c.look.enabled);
        EXPECT_EQ(look.pictures, c.look.pictures);
        EXPECT_EQ(rig.state().TrackText, c.trackText);
        EXPECT_EQ(rig.state().AtStart, c.atStart);
        EXPECT_EQ(rig.state().DoorClosed, std::string(c.name) == "no disc" ? 0 : -1);
        if (std::string(c.name) != "no disc") {
            EXPECT_EQ(rig.dev.reply("status cdaudio position").size(), 11u) << "tmsf is left in force";
        }
    }
}

TEST(Refresh, CommandsInOrder)
{
    PlayerRig rig(kDisc);
    rig.start();
    rig.player.refresh();
    EXPECT_EQ(rig.take(), refreshCommands(true));

    rig.dev.ok("play cdaudio from 2");
    rig.player.state().AtStart = 0;
    rig.player.refresh();
    EXPECT_EQ(rig.take(), (std::vector<std::string>{
                              "set cdaudio time format tmsf", "status cdaudio mode", "status cdaudio position",
                              "status cdaudio media present", "set cdaudio time format milliseconds",
                              "status cdaudio position", "status cdaudio length", "set cdaudio time format tmsf",
                              "status cdaudio position"}));
    EXPECT_EQ(rig.player.device().CurPos, "02:00:00:00");
    EXPECT_EQ(rig.player.device().DiscLength, "626333") << "the disc length stays in milliseconds";
}

TEST(Refresh, EndOfDiscArmsTimer2Once)
{
    // Two tracks, 15 s in all: the disc ends at 17000 ms from its absolute start.
    PlayerRig rig("sim:10000,5000");
    rig.start();
    rig.player.state().AtStart = 0;
    rig.dev.ok("set cdaudio time format milliseconds");
    rig.dev.ok("play cdaudio from 12990");
    rig.player.refresh();
    EXPECT_FALSE(rig.player.face().timer(TimerId::Timer2).running);

    rig.dev.clock.advance(20);  // position 13010 >= length 15000 - 2000
    rig.player.refresh();
    EXPECT_TRUE(rig.player.face().timer(TimerId::Timer2).running);
    EXPECT_EQ(rig.state().EndTicks, 0);

    rig.player.onTimer(TimerId::Timer2);
    rig.player.onTimer(TimerId::Timer2);
    rig.dev.clock.advance(1000);
    rig.player.refresh();
    EXPECT_TRUE(rig.player.face().timer(TimerId::Timer2).running);
    EXPECT_EQ(rig.state().EndTicks, 2) << "a running Timer2 is neither restarted nor reset";
}

TEST(Refresh, EndOfDiscCheckSkipsAReplyThatIsNoNumber)
{
    PlayerRig rig("sim:10000,5000");
    rig.start();
    rig.player.state().AtStart = 0;
    rig.dev.ok("set cdaudio time format milliseconds");
    rig.dev.ok("play cdaudio from 16000");
    bool inMs = false;
    rig.sink.failWhen = [&inMs](const std::string& c) {
        if (c.starts_with("set cdaudio time format"))
            inMs = c.ends_with("milliseconds");
        return inMs && c == "status cdaudio length";
    };
    rig.player.refresh();
    EXPECT_FALSE(rig.player.face().timer(TimerId::Timer2).running);
    EXPECT_EQ(rig.player.device().CurPos, "02:00:04:00");
    EXPECT_EQ(rig.el(El::Ind).picture, Pic::IndPlay);
}
