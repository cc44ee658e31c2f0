#include "player_fixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

const std::string kDisc = "sim:245333,180000,201000";  // 3 tracks, 10:26:25 in all

const std::vector<std::string> kOpen = {"close cdaudio", "open cdaudio", "set cdaudio time format tmsf",
                                        "status cdaudio mode", "status cdaudio number of tracks",
                                        "status cdaudio length"};
const std::vector<std::string> kGetTracks = {"status cdaudio mode", "status cdaudio number of tracks"};

}  // namespace

TEST(Startup, InEachModeTheDeviceMayReport)
{
    struct Case {
        const char* name;
        std::function<void(PlayerRig&)> prepare;
        std::vector<std::string> between;  // sent after the opening queries, before the track list
        std::string display;
        std::int16_t atStart;
    };
    const Case cases[] = {
        {"stopped", [](PlayerRig&) {}, {}, "3 10:26", 1},
        {"playing",
         [](PlayerRig& r) {
             r.dev.ok("open cdaudio");
             r.dev.ok("play cdaudio from 2");
             r.dev.clock.advance(65500);
         },
         {"status cdaudio position"}, "02 01:05", 0},
        {"open", [](PlayerRig& r) { r.dev.sim->setDoor(true); }, {}, "00 00:00", 1},
        {"paused", [](PlayerRig& r) { r.dev.sim->holdMode(DriveMode::Paused); }, {}, "00 00:00", 0},
        {"seeking",
         [](PlayerRig& r) {
             r.dev.sim->setSettleTime(3000);
             r.dev.ok("open cdaudio");
             r.dev.ok("play cdaudio from 2");
         },
         {}, "00 00:00", 0},
        {"empty reply", [](PlayerRig& r) { r.sink.failWhen = [](const std::string& c) { return c == "status cdaudio mode"; }; },
         {}, "00 00:00", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig(kDisc);
        c.prepare(rig);
        ASSERT_TRUE(rig.player.startup("/play"));
        auto expected = concat(concat(kOpen, c.between), kGetTracks);
        if (std::string(c.name) == "stopped")
            expected = concat(concat(kOpen, {"play cdaudio"}), kGetTracks);
        EXPECT_EQ(rig.take(), expected);
        EXPECT_EQ(rig.display(), c.display);
        // "/play" starts a stopped disc, and only a stopped one.
        EXPECT_EQ(rig.state().AtStart, std::string(c.name) == "stopped" ? 0 : c.atStart);
        EXPECT_EQ(rig.host.calls, std::vector<std::string>{"place on top"});
        EXPECT_EQ(rig.state().DoorClosed, -1);
    }
}

TEST(Startup, PlaySwitchVariants)
{
    const struct {
        const char* arguments;
        bool plays;
    } cases[] = {
        {"/play", true}, {"-play", true}, {"/play x", true}, {"-play --verbose", true}, {"/play ", true},
        {"/PLAY", false}, {"-Play", false}, {"/playx", false}, {"", false}, {" /play", false}, {"x /play", false},
    };
    for (const auto& c : cases) {
        PlayerRig rig(kDisc);
        ASSERT_TRUE(rig.player.startup(c.arguments));
        const auto sent = rig.take();
        const bool played = std::find(sent.begin(), sent.end(), "play cdaudio") != sent.end();
        EXPECT_EQ(played, c.plays) << '"' << c.arguments << '"';
        EXPECT_EQ(rig.state().AtStart, c.plays ? 0 : 1) << c.arguments;
        // The display shows the disc until the first refresh, either way.
        EXPECT_EQ(rig.display(), "3 10:26") << c.arguments;
    }
}

TEST(Startup, DefaultSettings)
{
    PlayerRig rig(kDisc);
    rig.start();
    const Face& face = rig.player.face();
    EXPECT_EQ(face.left, (1920 - 250) * 15);
    EXPECT_EQ(face.top, 0);
    EXPECT_EQ(face.width, 2740);
    EXPECT_EQ(face.height, 340);
    EXPECT_EQ(face.background, Pic::fondochico);
    EXPECT_TRUE(face.onTop);
    EXPECT_TRUE(face.visible);
    EXPECT_EQ(rig.el(El::plus).picture, Pic::plusarr);
    EXPECT_EQ(rig.el(El::repeat).picture, Pic::reptrue);
    EXPECT_EQ(rig.state().RepeatOn, -1);
    EXPECT_EQ(rig.state().Extended, 0);
    EXPECT_EQ(rig.state().OnTop, 1);
    EXPECT_EQ(rig.state().LastButton, 1);
    EXPECT_EQ(rig.state().helpFile, "/opt/tolvane/tolvane.html");
    EXPECT_TRUE(face.timer(TimerId::StatusUpdate).running);
    EXPECT_FALSE(face.timer(TimerId::Timer2).running);
    const PopupMenu& menu = rig.player.menu();
    EXPECT_FALSE(menu.item("mnuGuardarPos").checked);
    EXPECT_TRUE(menu.item("visib").checked);
    EXPECT_TRUE(menu.item("mnuRepetir").checked);
    EXPECT_FALSE(menu.item("extendido").checked);
    EXPECT_EQ(rig.prefs.log, (std::vector<std::string>{"read GuardarPos", "read Repeat", "read extendido", "read TopMost"}));
}

TEST(Startup, StoredSettings)
{
    PlayerRig rig(kDisc);
    rig.prefs.values = {{"GuardarPos", -1}, {"X", 40000}, {"y", 300}, {"Repeat", 7}, {"extendido", 1}, {"TopMost", 2}};
    rig.start();
    const Face& face = rig.player.face();
    EXPECT_EQ(face.left, 40000);  // beyond 16 bits: a wide screen keeps its place
    EXPECT_EQ(face.top, 300);
    EXPECT_EQ(face.height, 640);
    EXPECT_EQ(face.background, Pic::fondogrande);
    EXPECT_EQ(rig.el(El::plus).picture, Pic::menosarr);
    EXPECT_EQ(rig.state().Extended, 1);
    EXPECT_EQ(rig.state().RepeatOn, -1);
    EXPECT_EQ(rig.state().OnTop, 2);
    EXPECT_FALSE(face.onTop);
    EXPECT_EQ(rig.host.calls, std::vector<std::string>{"place normal"});
    EXPECT_TRUE(rig.player.menu().item("mnuGuardarPos").checked);
    EXPECT_FALSE(rig.player.menu().item("visib").checked);
    EXPECT_TRUE(rig.player.menu().item("extendido").checked);
    EXPECT_EQ(rig.prefs.log, (std::vector<std::string>{"read GuardarPos", "read X", "read y", "read Repeat",
                                                       "read extendido", "read TopMost"}));

    // Only exactly 1 means extended; repeat 0 is off.
    for (int layout : {0, 2, -1}) {
        PlayerRig other(kDisc);
        other.prefs.values = {{"extendido", layout}, {"Repeat", 0}};
        other.start();
        EXPECT_EQ(other.player.face().height, 340) << layout;
        EXPECT_EQ(other.state().Extended, 0) << layout;
        EXPECT_EQ(other.el(El::repeat).picture, Pic::repfalse);
        EXPECT_EQ(other.state().RepeatOn, 0);
    }
}

TEST(Startup, FailedOpenShowsTheMessageAndEnds)
{
    CommandLayer layer(nullptr, "no CD drive found");
    RecordingSink sink(layer);
    Channel channel(sink);
    FakeHost host;
    MapPreferences prefs;
    Player player(channel, host, prefs, "/opt/tolvane");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(player.startup("/play"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sink.sent, (std::vector<std::string>{"close cdaudio", "open cdaudio"}));
    EXPECT_EQ(host.calls, std::vector<std::string>{"failure"});
    EXPECT_EQ(host.failureTitle, "Tolvane");
    EXPECT_EQ(host.failureText, "No se pudo inicializar el CD Audio.\n\n"
                                "Asegúrese de tener una unidad CD-ROM (y sus respectivos\n"
                                "controladores correctamente instalados), y que ninguna\n"
                                "otra aplicación esté utilizando este dispositivo.");
    EXPECT_FALSE(player.face().visible);
    for (const auto& entry : prefs.log)
        EXPECT_EQ(entry.rfind("write", 0), std::string::npos) << entry;
}

TEST(Shutdown, SavesTheSettingsThenClosesTheDevice)
{
    PlayerRig rig(kDisc);
    rig.start();
    rig.prefs.log.clear();
    rig.player.shutdown();
    EXPECT_EQ(rig.prefs.log, (std::vector<std::string>{"write X=25050", "write Y=0", "write Topmost=1",
                                                       "write GuardarPos=0", "write extendido=0", "write Repeat=1"}));
    EXPECT_EQ(rig.take(), std::vector<std::string>{"close cdaudio"});

    PlayerRig saving(kDisc);
    saving.prefs.values = {{"GuardarPos", 5}, {"X", 1200}, {"y", -45}, {"TopMost", 2}};
    saving.start();
    saving.prefs.log.clear();
    saving.player.shutdown();
    EXPECT_EQ(saving.prefs.log, (std::vector<std::string>{"write X=1200", "write Y=-45", "write Topmost=2",
                                                          "write GuardarPos=-1", "write extendido=0", "write Repeat=1"}));
}

TEST(LayoutSwitch, TwoSwitchesBringBackTheSameLayout)
{
    PlayerRig rig(kDisc);
    rig.start();
    const Face before = rig.player.face();
    rig.player.menuCommand("extendido");
    EXPECT_EQ(rig.player.face().height, 640);
    EXPECT_EQ(rig.player.face().background, Pic::fondogrande);
    EXPECT_EQ(rig.el(El::plus).picture, Pic::menosarr);
    EXPECT_TRUE(rig.player.menu().item("extendido").checked);
    rig.player.menuCommand("extendido");
    EXPECT_EQ(rig.player.face().height, before.height);
    EXPECT_EQ(rig.player.face().background, before.background);
    EXPECT_EQ(rig.el(El::plus).picture, before[El::plus].picture);
    EXPECT_EQ(rig.player.face().left, before.left);
    EXPECT_EQ(rig.player.face().top, before.top);

    // Any non-zero value counts as extended.
    rig.player.state().Extended = 5;
    rig.player.state().LastButton = 1;
    rig.player.plus_Click();
    EXPECT_EQ(rig.state().Extended, 0);
    EXPECT_EQ(rig.player.face().height, 340);
    // The click acts only for the left button.
    rig.player.state().LastButton = 2;
    rig.player.plus_Click();
    EXPECT_EQ(rig.player.face().height, 340);
}
