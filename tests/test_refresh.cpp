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
    Look look{rig.el(El::Indicator).picture, rig.display(), "", {}};
    for (El el : {El::Previous, El::Next, El::Play, El::Stop, El::Eject, El::Rewind, El::FastForward}) {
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
        bool parked;
        Look look;
    };
    // Before each case the face holds a marker display "77 77:77" and the
    // indicator IndPlay, so "left as it was" shows.
    const Case cases[] = {
        {"no disc", [](PlayerRig& r) { r.dev.ok("set cdaudio door open"); }, false,
         {P::IndNoCD, "00 00:00", "0000100", {P::prevdis, P::nextdis, P::playdis, P::stopdis, P::ejectarr, P::rewdis, P::ffwddis}}},
        {"parked", [](PlayerRig&) {}, true,
         {P::IndStop, "03 10:26", "1110111", {P::prevarr, P::nextarr, P::playarr, P::stopdis, P::ejectarr, P::rewarr, P::ffwdarr}}},
        {"playing",
         [](PlayerRig& r) {
             r.dev.ok("play cdaudio from 3");
             r.dev.clock.advance(62200);
         },
         false, {P::IndPlay, "03 01:02", "1111111", {P::prevarr, P::nextarr, P::pausearr, P::stoparr, P::ejectarr, P::rewarr, P::ffwdarr}}},
        {"paused by the player",
         [](PlayerRig& r) {
             r.dev.ok("play cdaudio from 2");
             r.dev.clock.advance(5000);
             r.dev.ok("pause cdaudio");
         },
         false, {P::IndPause, "77 77:77", "1111111", {P::prevarr, P::nextarr, P::playarr, P::stoparr, P::ejectarr, P::rewarr, P::ffwdarr}}},
        {"paused by the device", [](PlayerRig& r) { r.dev.sim->holdMode(DriveMode::Paused); }, false,
         {P::IndPause, "01 00:00", "1111111", {P::prevarr, P::nextarr, P::reptrue, P::stoparr, P::ejectarr, P::rewarr, P::ffwdarr}}},
        {"seeking",
         [](PlayerRig& r) {
             r.dev.sim->setSettleTime(2000);
             r.dev.ok("play cdaudio from 2");
         },
         false, {P::IndPlay, "77 77:77", "0000100", {P::prevdis, P::nextdis, P::pausedis, P::stopdis, P::ejectarr, P::rewdis, P::ffwddis}}},
        {"seeking while parked",
         [](PlayerRig& r) {
             r.dev.sim->setSettleTime(2000);
             r.dev.ok("seek cdaudio to start");
         },
         true, {P::IndPlay, "03 10:26", "0000111", {P::prevdis, P::nextdis, P::pausedis, P::stopdis, P::ejectarr, P::rewarr, P::ffwdarr}}},
        {"not ready with a disc", [](PlayerRig& r) { r.dev.sim->holdMode(DriveMode::NotReady); }, false,
         {P::IndPlay, "77 77:77", "1010100", {P::prevarr, P::nextdis, P::reptrue, P::stopdis, P::ejectarr, P::rewdis, P::ffwddis}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig(kDisc);
        rig.start();
        Face& face = rig.player.face();
        for (El el : {El::Track, El::Minutes, El::Seconds})
            face[el].caption = "77";
        face[El::Indicator].picture = Pic::IndPlay;
        face[El::Play].picture = Pic::reptrue;  // a marker: only some rows set it
        // A mixed pattern of enabled states, so rows that leave them alone show it.
        for (El el : {El::Previous, El::Play, El::Eject, El::Next, El::Stop, El::Rewind, El::FastForward})
            face[el].enabled = el == El::Previous || el == El::Play || el == El::Eject;
        rig.player.state().parkedAtStart = c.parked;
        rig.player.state().doorClosed = false;
        c.prepare(rig);
        rig.player.refresh();
        const Look look = lookOf(rig);
        EXPECT_EQ(look.indicator, c.look.indicator);
        EXPECT_EQ(look.display, c.look.display);
        EXPECT_EQ(look.enabled, c.look.enabled);
        EXPECT_EQ(look.pictures, c.look.pictures);
        EXPECT_EQ(rig.state().parkedAtStart, c.parked);
        EXPECT_EQ(rig.state().doorClosed, std::string(c.name) != "no disc");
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
    EXPECT_EQ(rig.take(), concat(refreshCommands(true), trackTextCommands(1, true)));

    rig.dev.ok("play cdaudio from 2");
    rig.player.state().parkedAtStart = false;
    rig.player.refresh();
    EXPECT_EQ(rig.take(), concat({"set cdaudio time format tmsf", "status cdaudio mode", "status cdaudio position",
                                  "status cdaudio media present", "set cdaudio time format milliseconds",
                                  "status cdaudio position", "status cdaudio length", "status cdaudio position track 1",
                                  "set cdaudio time format tmsf", "status cdaudio position"},
                                 trackTextCommands(2)));
    EXPECT_EQ(rig.player.device().position, "02:00:00:00");
    EXPECT_EQ(rig.player.device().length, "626333") << "the disc length stays in milliseconds";
}

TEST(Refresh, EndOfDiscArmsItsTimerOnce)
{
    // Two tracks, 15 s in all: the disc ends at 17000 ms from its absolute start.
    PlayerRig rig("sim:10000,5000");
    rig.start();
    rig.player.state().parkedAtStart = false;
    rig.dev.ok("set cdaudio time format milliseconds");
    rig.dev.ok("play cdaudio from 14990");
    rig.player.refresh();
    EXPECT_FALSE(rig.player.face().timer(TimerId::EndOfDisc).running);

    rig.dev.clock.advance(20);  // position 15010 >= track 1 at 2000 + length 15000 - 2000
    rig.player.refresh();
    EXPECT_TRUE(rig.player.face().timer(TimerId::EndOfDisc).running);

    rig.player.onTimer(TimerId::EndOfDisc);
    rig.player.onTimer(TimerId::EndOfDisc);
    rig.dev.clock.advance(1000);
    rig.player.refresh();
    EXPECT_TRUE(rig.player.face().timer(TimerId::EndOfDisc).running);

    // Nor is its count reset: with the disc over, the fifth tick since the
    // timer was armed acts, the third from here.
    rig.dev.clock.advance(5000);
    rig.player.refresh();
    ASSERT_EQ(rig.player.device().mode, DriveMode::Stopped);
    rig.take();
    rig.player.onTimer(TimerId::EndOfDisc);
    rig.player.onTimer(TimerId::EndOfDisc);
    EXPECT_TRUE(rig.take().empty());
    rig.player.onTimer(TimerId::EndOfDisc);
    const auto sent = rig.take();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 3),
              (std::vector<std::string>{"stop cdaudio", "seek cdaudio to start", "play cdaudio"}));
    EXPECT_FALSE(rig.player.face().timer(TimerId::EndOfDisc).running);
}

TEST(Refresh, EndOfDiscCheckSkipsAReplyThatIsNoNumber)
{
    PlayerRig rig("sim:10000,5000");
    rig.start();
    rig.player.state().parkedAtStart = false;
    rig.dev.ok("set cdaudio time format milliseconds");
    rig.dev.ok("play cdaudio from 16000");
    bool inMs = false;
    rig.sink.failWhen = [&inMs](const std::string& c) {
        if (c.starts_with("set cdaudio time format"))
            inMs = c.ends_with("milliseconds");
        return inMs && c == "status cdaudio length";
    };
    rig.player.refresh();
    EXPECT_FALSE(rig.player.face().timer(TimerId::EndOfDisc).running);
    EXPECT_EQ(rig.player.device().position, "02:00:04:00");
    EXPECT_EQ(rig.el(El::Indicator).picture, Pic::IndPlay);
}

namespace {

bool asksForText(const std::vector<std::string>& sent)
{
    return std::any_of(sent.begin(), sent.end(), [](const std::string& c) {
        return c.starts_with("info cdaudio") || c.starts_with("status cdaudio length track");
    });
}

}  // namespace

TEST(Refresh, TrackToolTipShowsTheIsrcAndTheCatalogueNumberUnderTheTitles)
{
    PlayerRig rig(kDisc);
    rig.dev.sim->setDiscText("Disco", "Banda");
    rig.dev.sim->setCatalog("4006381333931");
    rig.dev.sim->insertDisc({{.lengthMs = 245333, .audio = true, .title = "Uno", .performer = "Ana", .isrc = "USRC17607839"},
                             {.lengthMs = 180000, .audio = true, .title = "Dos", .performer = ""}});
    rig.start();
    rig.player.refresh();
    EXPECT_EQ(rig.el(El::Track).toolTip, "Disco \u2014 Banda\nCat\u00e1logo: 4006381333931") << "parked: no track's ISRC";
    rig.player.play();
    rig.dev.clock.advance(1000);
    rig.player.refresh();
    EXPECT_EQ(rig.el(El::Track).toolTip, "Uno \u2014 Ana\nDisco \u2014 Banda\nISRC: USRC17607839\nCat\u00e1logo: 4006381333931");
    rig.dev.ok("play cdaudio from 2");
    rig.player.refresh();
    EXPECT_EQ(rig.el(El::Track).toolTip, "Dos\nDisco \u2014 Banda\nCat\u00e1logo: 4006381333931");
    EXPECT_EQ(rig.player.currentTrack().isrc, "");
}

TEST(Refresh, TrackToolTipFollowsTheTrackAndAsksOnlyOnAChange)
{
    PlayerRig rig(kDisc);
    rig.dev.sim->setDiscText("Disco", "Banda");
    rig.dev.sim->insertDisc({{.lengthMs = 245333, .audio = true, .title = "Uno", .performer = "Ana"},
                             {.lengthMs = 180000, .audio = true, .title = "Dos", .performer = ""},
                             {.lengthMs = 201000, .audio = true, .title = "", .performer = ""}});
    rig.start();
    rig.player.refresh();
    EXPECT_EQ(rig.take(), concat(refreshCommands(true), trackTextCommands(1, true)));
    // Parked, the display shows the track count: only the disc's line.
    EXPECT_EQ(rig.el(El::Track).toolTip, "Disco \u2014 Banda");

    rig.player.play();
    rig.dev.clock.advance(1000);
    rig.player.refresh();
    EXPECT_FALSE(asksForText(rig.take())) << "the same track is not asked again";
    EXPECT_EQ(rig.el(El::Track).toolTip, "Uno \u2014 Ana\nDisco \u2014 Banda");

    const struct {
        const char* from;
        const char* toolTip;
        std::int64_t lengthMs;
    } tracks[] = {
        {"2", "Dos\nDisco \u2014 Banda", 180000},
        {"3", "Disco \u2014 Banda", 201000},  // a track without text of its own
        {"1", "Uno \u2014 Ana\nDisco \u2014 Banda", 245333},
    };
    for (const auto& t : tracks) {
        SCOPED_TRACE(t.from);
        rig.dev.ok(std::string("play cdaudio from ") + t.from);
        rig.player.refresh();
        const auto sent = rig.take();
        const auto asked = trackTextCommands(std::stoi(t.from));
        EXPECT_TRUE(std::search(sent.begin(), sent.end(), asked.begin(), asked.end()) != sent.end());
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "info cdaudio title"), 0) << "the disc is read once";
        EXPECT_EQ(rig.el(El::Track).toolTip, t.toolTip);
        const CurrentTrack& current = rig.player.currentTrack();
        EXPECT_EQ(current.number, std::stoi(t.from));
        EXPECT_EQ(current.lengthMs, t.lengthMs);  // to the frame: these lengths are whole frames
        EXPECT_EQ(current.discTitle, "Disco");
    }

    // Without a disc there is nothing to show; the next disc is read afresh.
    rig.dev.sim->removeDisc();
    rig.player.refresh();
    EXPECT_EQ(rig.el(El::Track).toolTip, "");
    EXPECT_EQ(rig.player.currentTrack().number, 0);
    rig.dev.sim->setDiscText("", "");
    rig.dev.sim->insertDisc({{.lengthMs = 60000, .audio = true, .title = "", .performer = ""}});
    rig.take();
    rig.player.refresh();
    EXPECT_EQ(rig.take(), concat(refreshCommands(false), trackTextCommands(1, true)));
    EXPECT_EQ(rig.el(El::Track).toolTip, "") << "a disc without CD-TEXT has no tooltip";
    EXPECT_EQ(rig.player.currentTrack().discTitle, "");
}

TEST(Refresh, OnceASecondAlsoWhileTheDriveSeeks)
{
    PlayerRig rig("sim:245333,180000;seek=600");
    rig.start();
    const TimerState& refresh = rig.player.face().timer(TimerId::StatusRefresh);
    const unsigned countdowns = refresh.countdowns;
    rig.player.play();  // the drive seeks for 600 ms before it plays
    EXPECT_EQ(rig.player.device().mode, DriveMode::Seeking);
    EXPECT_FALSE(rig.el(El::Next).enabled) << "the face shows the seek";
    EXPECT_EQ(refresh.interval, 1000);
    EXPECT_EQ(refresh.countdowns, countdowns) << "a seek starts no countdown of its own";

    rig.dev.clock.advance(300);
    rig.player.refresh();  // a command's refresh inside the seek
    EXPECT_EQ(rig.player.device().mode, DriveMode::Seeking);
    EXPECT_EQ(refresh.interval, 1000);
    rig.dev.clock.advance(700);
    rig.player.onTimer(TimerId::StatusRefresh);
    EXPECT_EQ(rig.player.device().mode, DriveMode::Playing);
    EXPECT_TRUE(rig.el(El::Next).enabled) << "the next tick shows the seek's end";
    EXPECT_EQ(refresh.interval, 1000);
    EXPECT_EQ(refresh.countdowns, countdowns);
    EXPECT_TRUE(refresh.running);
}
