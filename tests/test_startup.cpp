#include "captured_log.h"
#include "player_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
        bool parked;
    };
    const Case cases[] = {
        {"stopped", [](PlayerRig&) {}, {}, "3 10:26", true},
        {"playing",
         [](PlayerRig& r) {
             r.dev.ok("open cdaudio");
             r.dev.ok("play cdaudio from 2");
             r.dev.clock.advance(65500);
         },
         {"status cdaudio position"}, "02 01:05", false},
        {"open", [](PlayerRig& r) { r.dev.sim->setDoor(true); }, {}, "00 00:00", true},
        {"paused", [](PlayerRig& r) { r.dev.sim->holdMode(DriveMode::Paused); }, {}, "00 00:00", false},
        {"seeking",
         [](PlayerRig& r) {
             r.dev.sim->setSettleTime(3000);
             r.dev.ok("open cdaudio");
             r.dev.ok("play cdaudio from 2");
         },
         {}, "00 00:00", false},
        {"empty reply", [](PlayerRig& r) { r.sink.failWhen = [](const std::string& c) { return c == "status cdaudio mode"; }; },
         {}, "00 00:00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig(kDisc);
        c.prepare(rig);
        ASSERT_TRUE(rig.player.startup(true));
        auto expected = concat(concat(kOpen, c.between), kGetTracks);
        if (std::string(c.name) == "stopped")
            expected = concat(concat(kOpen, {"play cdaudio"}), kGetTracks);
        EXPECT_EQ(rig.take(), expected);
        EXPECT_EQ(rig.display(), c.display);
        // "/play" starts a stopped disc, and only a stopped one.
        EXPECT_EQ(rig.state().parkedAtStart, std::string(c.name) == "stopped" ? false : c.parked);
        EXPECT_EQ(rig.host.calls, std::vector<std::string>{"place on top"});
        EXPECT_TRUE(rig.state().doorClosed);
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
    EXPECT_EQ(rig.el(El::LayoutSwitch).picture, Pic::plusarr);
    EXPECT_EQ(rig.el(El::Repeat).picture, Pic::reptrue);
    EXPECT_TRUE(rig.state().repeat);
    EXPECT_EQ(rig.state().layout, Layout::Compact);
    EXPECT_TRUE(rig.state().onTop);
    EXPECT_EQ(rig.state().lastButton, MouseButton::Left);
    EXPECT_TRUE(face.timer(TimerId::StatusRefresh).running);
    EXPECT_FALSE(face.timer(TimerId::EndOfDisc).running);
    const PopupMenu& menu = rig.player.menu();
    EXPECT_FALSE(menu[MenuItem::SavePosition].checked);
    EXPECT_TRUE(menu[MenuItem::AlwaysOnTop].checked);
    EXPECT_TRUE(menu[MenuItem::Repeat].checked);
    EXPECT_FALSE(menu[MenuItem::Extended].checked);
    EXPECT_EQ(rig.prefs.log, (std::vector<std::string>{"read GuardarPos", "read Repeat", "read extendido", "read TopMost"}));
    rig.choose(MenuItem::Help);
    EXPECT_EQ(rig.host.calls.back(), "help");
}

TEST(Startup, StoredSettings)
{
    PlayerRig rig(kDisc);
    rig.host.screens.push_back({1920 * 15, 0, 2560 * 15, 1440 * 15});
    rig.prefs.values = {{"GuardarPos", -1}, {"X", 40000}, {"y", 300}, {"Repeat", 7}, {"extendido", 1}, {"TopMost", 2}};
    rig.start();
    const Face& face = rig.player.face();
    EXPECT_EQ(face.left, 40000);  // beyond 16 bits: on the second screen, it keeps its place
    EXPECT_EQ(face.top, 300);
    EXPECT_EQ(face.height, 640);
    EXPECT_EQ(face.background, Pic::fondogrande);
    EXPECT_EQ(rig.el(El::LayoutSwitch).picture, Pic::menosarr);
    EXPECT_EQ(rig.state().layout, Layout::Extended);
    EXPECT_TRUE(rig.state().repeat);
    EXPECT_FALSE(rig.state().onTop) << "only 1 puts the window on top";
    EXPECT_FALSE(face.onTop);
    EXPECT_EQ(rig.host.calls, std::vector<std::string>{"place normal"});
    EXPECT_TRUE(rig.player.menu()[MenuItem::SavePosition].checked);
    EXPECT_FALSE(rig.player.menu()[MenuItem::AlwaysOnTop].checked);
    EXPECT_TRUE(rig.player.menu()[MenuItem::Extended].checked);
    EXPECT_EQ(rig.prefs.log, (std::vector<std::string>{"read GuardarPos", "read X", "read y", "read Repeat",
                                                       "read extendido", "read TopMost"}));

    // Only exactly 1 means extended; repeat 0 is off. Flags count by their
    // low 16 bits.
    const struct {
        std::int32_t layout, repeat;
        bool extended, repeatOn;
    } flags[] = {
        {0, 0, false, false}, {2, 0, false, false}, {-1, 0, false, false},
        {0x10001, 0x10000, true, false}, {0x20000, 0x10002, false, true}, {-0xffff, -1, true, true},
    };
    for (const auto& f : flags) {
        SCOPED_TRACE(std::to_string(f.layout) + " " + std::to_string(f.repeat));
        PlayerRig other(kDisc);
        other.prefs.values = {{"extendido", f.layout}, {"Repeat", f.repeat}};
        other.start();
        EXPECT_EQ(other.player.face().height, f.extended ? 640 : 340);
        EXPECT_EQ(other.el(El::Repeat).picture, f.repeatOn ? Pic::reptrue : Pic::repfalse);
        other.prefs.log.clear();
        other.player.shutdown();
        EXPECT_EQ(other.prefs.log.at(4), f.extended ? "write extendido=1" : "write extendido=0");
        EXPECT_EQ(other.prefs.log.at(5), f.repeatOn ? "write Repeat=1" : "write Repeat=0");
    }
}

TEST(Startup, FailedOpenShowsTheMessageAndEnds)
{
    CommandLayer layer(nullptr, "no CD drive found");
    RecordingSink sink(layer);
    Channel channel(sink);
    FakeHost host;
    MapPreferences prefs;
    Player player(channel, host, prefs);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(player.startup(true));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sink.sent, (std::vector<std::string>{"close cdaudio", "open cdaudio"}));
    EXPECT_EQ(host.calls, std::vector<std::string>{"failure"});
    EXPECT_EQ(host.failureTitle, "Tolvane");
    EXPECT_EQ(host.failureText, "No se pudo inicializar el CD Audio.\n\n"
                                "Asegúrese de tener una unidad CD-ROM (y sus respectivos\n"
                                "controladores correctamente instalados), y que ninguna\n"
                                "otra aplicación esté utilizando este dispositivo.");
    EXPECT_EQ(host.failureDetail, "cannot open the CD audio device: no CD drive found") << "the line on stderr";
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

    // A stored always-on-top number other than 0 and 1 counts as on for the
    // menu's toggle: the first toggle leaves the window in the normal band
    // and replaces the number by 0, the second puts the window on top.
    const struct {
        std::int32_t stored;
        int toggles;
        std::vector<std::string> placed;
        const char* written;
    } topMost[] = {
        {2, 0, {"place normal"}, "write Topmost=2"},
        {0x10002, 0, {"place normal"}, "write Topmost=2"},
        {0x10001, 0, {"place on top"}, "write Topmost=1"},
        {65535, 0, {"place normal"}, "write Topmost=-1"},  // the low 16 bits read signed
        {2, 1, {"place normal", "place normal"}, "write Topmost=0"},
        {2, 2, {"place normal", "place normal", "place on top"}, "write Topmost=1"},
        {0, 1, {"place normal", "place on top"}, "write Topmost=1"},
    };
    for (const auto& t : topMost) {
        SCOPED_TRACE(std::to_string(t.stored) + " toggled " + std::to_string(t.toggles));
        PlayerRig odd(kDisc);
        odd.prefs.values = {{"GuardarPos", -1}, {"TopMost", t.stored}};
        odd.start();
        for (int i = 0; i < t.toggles; ++i)
            odd.choose(MenuItem::AlwaysOnTop);
        EXPECT_EQ(odd.host.calls, t.placed);
        odd.prefs.log.clear();
        odd.player.shutdown();
        EXPECT_EQ(odd.prefs.log.at(2), t.written);
    }
}

TEST(LayoutSwitch, TwoSwitchesBringBackTheSameLayout)
{
    PlayerRig rig(kDisc);
    rig.start();
    const Face before = rig.player.face();
    rig.choose(MenuItem::Extended);
    EXPECT_EQ(rig.player.face().height, 640);
    EXPECT_EQ(rig.player.face().background, Pic::fondogrande);
    EXPECT_EQ(rig.el(El::LayoutSwitch).picture, Pic::menosarr);
    EXPECT_TRUE(rig.player.menu()[MenuItem::Extended].checked);
    rig.choose(MenuItem::Extended);
    EXPECT_EQ(rig.player.face().height, before.height);
    EXPECT_EQ(rig.player.face().background, before.background);
    EXPECT_EQ(rig.el(El::LayoutSwitch).picture, before[El::LayoutSwitch].picture);
    EXPECT_FALSE(rig.player.menu()[MenuItem::Extended].checked);
    EXPECT_EQ(rig.player.face().left, before.left);
    EXPECT_EQ(rig.player.face().top, before.top);

    // The layout button's click switches only for the left button; the
    // right one opens the menu instead.
    rig.host.choice = std::nullopt;
    rig.player.pointerPress(El::LayoutSwitch, MouseButton::Right, 0, 0);
    rig.player.pointerRelease(El::LayoutSwitch, MouseButton::Right, 0, 0);
    rig.player.pointerClick(El::LayoutSwitch);
    EXPECT_EQ(rig.player.face().height, 340);
    EXPECT_EQ(rig.host.calls.back(), "menu");
    rig.player.pointerPress(El::LayoutSwitch, MouseButton::Left, 0, 0);
    rig.player.pointerRelease(El::LayoutSwitch, MouseButton::Left, 0, 0);
    rig.player.pointerClick(El::LayoutSwitch);
    EXPECT_EQ(rig.player.face().height, 640);
}

// The drive switch a second start or the desktop asks for, on a player
// without a window: the running player's device behind its channel.
DeviceOptions loggingTo(Log& log)
{
    DeviceOptions options;
    options.drive.log = &log;
    options.commands.log = &log;
    return options;
}

struct SwitchRig {
    SwitchRig()
        : device(kDisc, loggingTo(log))
        , sink(device)
        , channel(sink)
        , player(channel, host, prefs, &device)
    {
        EXPECT_TRUE(player.startup(false));
        sink.sent.clear();
    }

    CapturedLog log;
    SwitchableDevice device;
    RecordingSink sink;
    Channel channel;
    FakeHost host;
    MapPreferences prefs;
    Player player;
};

TEST(DriveSwitch, ADriveThatOpensTakesThePlaceOfTheOldAndPlays)
{
    SwitchRig rig;
    const DriveSwitch result = rig.player.playDrive("sim:60000,60000,60000,60000");
    EXPECT_TRUE(result.switched);
    EXPECT_EQ(result.why, "");
    Disc disc;
    ASSERT_TRUE(rig.device.currentDisc(disc));
    EXPECT_EQ(disc.tracks.size(), 4u);
    // The old drive closed, then the new one opened, then the disc shown
    // from its start and played.
    ASSERT_GE(rig.sink.sent.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(rig.sink.sent.begin(), rig.sink.sent.begin() + 3),
              (std::vector<std::string>{"close cdaudio", "open cdaudio", "set cdaudio time format tmsf"}));
    EXPECT_NE(std::find(rig.sink.sent.begin(), rig.sink.sent.end(), "play cdaudio"), rig.sink.sent.end());
    EXPECT_EQ(rig.player.menu().trackCount(), 4);
    rig.channel.queryTrackCount();
    EXPECT_EQ(rig.channel.status().trackCount, 4);
    EXPECT_EQ(rig.channel.queryMode(), DriveMode::Playing);
}

TEST(DriveSwitch, ADriveThatDoesNotOpenLeavesThePlayerAsItWas)
{
    const std::filesystem::path dir = testing::TempDir() + "drive_switch";
    std::filesystem::create_directories(dir / "folder.cue");
    std::ofstream(dir / "garbage.cue") << "garbage\n";
    struct Row {
        std::string name;
        std::string why;  // a part of the reason given
    };
    const Row rows[] = {
        {"sim:zz", "bad track length \"zz\""},                                     // not made
        {(dir / "missing.cue").string(), "no such file or directory"},              // not made
        {(dir / "folder.cue").string(), "a directory, not a cue sheet"},            // made, does not open
        {(dir / "garbage.cue").string(), "line 1: unknown command 'garbage'"},      // made, does not open
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SwitchRig rig;
        rig.player.play();
        rig.player.refresh();
        const std::string shown = rig.player.face()[El::Track].caption;
        const int menuTracks = rig.player.menu().trackCount();
        rig.sink.sent.clear();

        const DriveSwitch result = rig.player.playDrive(row.name);
        EXPECT_FALSE(result.switched);
        EXPECT_NE(result.why.find(row.why), std::string::npos) << result.why;
        EXPECT_EQ(rig.sink.sent, std::vector<std::string>{});
        Disc disc;
        ASSERT_TRUE(rig.device.currentDisc(disc));
        EXPECT_EQ(disc.tracks.size(), 3u);
        EXPECT_EQ(rig.player.face()[El::Track].caption, shown);
        EXPECT_EQ(rig.player.menu().trackCount(), menuTracks);
        EXPECT_EQ(rig.channel.queryMode(), DriveMode::Playing);
        rig.channel.queryTrackCount();
        EXPECT_EQ(rig.channel.status().trackCount, 3);
    }
}
