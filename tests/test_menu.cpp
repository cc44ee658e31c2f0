#include "player_fixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// One line per visible track element: caption, and 'e' when enabled.
std::vector<std::string> trackList(const PopupMenu& menu)
{
    std::vector<std::string> lines;
    for (const MenuTrack& track : menu.tracks())
        if (track.visible)
            lines.push_back(track.caption + (track.enabled ? " e" : ""));
    return lines;
}

std::string tracks12()
{
    std::string name = "sim:";
    for (int i = 0; i < 12; ++i)
        name += (i ? ",": "") + std::string("60000");
    return name;
}

}  // namespace

TEST(PopupMenu, ItemsInDisplayOrder)
{
    const PopupMenu menu;
    using I = MenuItem;
    const std::vector<std::tuple<MenuItem, std::string_view, std::string_view, bool, bool, std::string_view>> expected = {
        {I::Extended, "extendido", "E&xtendido", false, true, ""},
        {I::AlwaysOnTop, "visib", "Siempre &Visible", true, true, ""},
        {I::DefaultPosition, "mnuPosOrig", "Posición &Original", false, true, ""},
        {I::SeparatorBeforeRepeat, "raya2", "-", false, true, ""},
        {I::Repeat, "mnuRepetir", "&Repetir", true, true, ""},
        {I::SeparatorBeforePlay, "raya4", "-", false, true, ""},
        {I::PlayFromStart, "princ", "Reproducir &desde el Principio", false, true, ""},
        {I::PlayTrack, "goto", "R&eproducir", false, true, ""},
        {I::SeparatorBeforeSavePosition, "raya1", "-", false, true, ""},
        {I::SavePosition, "mnuGuardarPos", "&Guardar Posición", false, true, ""},
        {I::SeparatorBeforeHelp, "raya", "-", false, true, ""},
        {I::Help, "help", "A&yuda...", false, true, "F1"},
        {I::SeparatorBeforeExit, "raya3", "-", false, true, ""},
        {I::Exit, "exit", "&Salir", false, true, ""},
    };
    ASSERT_EQ(menu.rows().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const MenuRow& row = menu.rows()[i];
        EXPECT_EQ(std::tie(row.item, row.name, row.caption, row.checked, row.enabled, row.shortcutLabel), expected[i]);
        EXPECT_TRUE(row.visible);
        EXPECT_EQ(&menu[row.item], &row);
    }
    EXPECT_EQ(trackList(menu), std::vector<std::string>{"Inserte un CD Audio!"});
}

TEST(TrackMenu, NoDiscTwelveTracksThenEight)
{
    PlayerRig rig(tracks12());
    rig.start();
    const PopupMenu& menu = rig.player.menu();
    std::vector<std::string> twelve;
    for (int n = 1; n <= 12; ++n)
        twelve.push_back((n < 10 ? "Pista &" : "Pista ") + std::to_string(n) + " e");
    EXPECT_EQ(trackList(menu), twelve);
    EXPECT_TRUE(menu[MenuItem::PlayFromStart].enabled);
    EXPECT_EQ(menu.trackCount(), 12);

    rig.player.rebuildTrackMenu();
    EXPECT_EQ(trackList(menu), twelve) << "a second pass gives no duplicates";

    rig.dev.sim->insertDisc({{60000}, {60000}, {60000}, {60000}, {60000}, {60000}, {60000}, {60000}});
    rig.player.rebuildTrackMenu();
    EXPECT_EQ(trackList(menu), std::vector<std::string>(twelve.begin(), twelve.begin() + 8));
    EXPECT_EQ(menu.tracks().size(), 9u);
    EXPECT_EQ(menu.trackCount(), 8);

    rig.dev.ok("set cdaudio door open");
    rig.player.rebuildTrackMenu();
    EXPECT_EQ(trackList(menu), std::vector<std::string>{"Inserte un CD Audio!"});
    EXPECT_FALSE(menu.tracks()[0].enabled);
    EXPECT_FALSE(menu[MenuItem::PlayFromStart].enabled);
    EXPECT_EQ(menu.trackCount(), 0);
}

TEST(TrackMenu, UsableModesAndTheRepeatCheck)
{
    const struct {
        DriveMode mode;
        bool disc;
    } cases[] = {{DriveMode::Paused, true}, {DriveMode::Seeking, true}, {DriveMode::Playing, true},
                 {DriveMode::Stopped, true}, {DriveMode::NotReady, false}, {DriveMode::Open, false}};
    for (const auto& c : cases) {
        PlayerRig rig("sim:60000,60000");
        rig.start();
        rig.dev.sim->holdMode(c.mode);
        stateOf(rig.player).repeat = false;
        rig.player.rebuildTrackMenu();
        EXPECT_EQ(rig.player.menu()[MenuItem::PlayFromStart].enabled, c.disc);
        EXPECT_EQ(rig.player.menu().trackCount(), c.disc ? 2 : 0);
        EXPECT_FALSE(rig.player.menu()[MenuItem::Repeat].checked);
    }

    // The repeat button does not touch the check; the next pass catches up.
    PlayerRig rig("sim:60000");
    rig.start();
    stateOf(rig.player).lastButton = MouseButton::Left;
    rig.player.pointerClick(El::Repeat);
    EXPECT_TRUE(rig.player.menu()[MenuItem::Repeat].checked);
    rig.player.pointerPress(El::Repeat, MouseButton::Right, 0, 0);
    rig.player.pointerRelease(El::Repeat, MouseButton::Right, 0, 0);
    rig.player.pointerClick(El::Repeat);
    EXPECT_FALSE(rig.player.menu()[MenuItem::Repeat].checked);
    EXPECT_EQ(rig.host.calls.back(), "menu");
}

TEST(MenuCommands, TogglesAndWindowCommands)
{
    PlayerRig rig("sim:60000");
    rig.start();
    Player& p = rig.player;

    p.runMenuChoice({MenuItem::AlwaysOnTop});
    EXPECT_FALSE(rig.state().onTop);
    EXPECT_FALSE(p.menu()[MenuItem::AlwaysOnTop].checked);
    EXPECT_FALSE(p.face().onTop);
    p.runMenuChoice({MenuItem::AlwaysOnTop});
    EXPECT_TRUE(rig.state().onTop);
    EXPECT_TRUE(p.menu()[MenuItem::AlwaysOnTop].checked);
    EXPECT_EQ(rig.host.calls, (std::vector<std::string>{"place on top", "place normal", "place on top"}));

    p.face().left = 300;
    p.face().top = 4500;
    p.runMenuChoice({MenuItem::Extended});
    p.runMenuChoice({MenuItem::DefaultPosition});
    EXPECT_EQ(p.face().left, (1920 - 250) * 15);
    EXPECT_EQ(p.face().top, 0);
    EXPECT_EQ(p.face().height, 640) << "the size stays";

    p.runMenuChoice({MenuItem::Repeat});
    EXPECT_FALSE(rig.state().repeat);
    EXPECT_FALSE(p.menu()[MenuItem::Repeat].checked);
    EXPECT_EQ(rig.el(El::Repeat).picture, Pic::repfalse);
    p.runMenuChoice({MenuItem::Repeat});
    EXPECT_TRUE(rig.state().repeat);
    EXPECT_TRUE(p.menu()[MenuItem::Repeat].checked);
    EXPECT_EQ(rig.el(El::Repeat).picture, Pic::reptrue);

    rig.take();
    p.runMenuChoice({MenuItem::SavePosition});
    EXPECT_TRUE(p.menu()[MenuItem::SavePosition].checked);
    EXPECT_TRUE(rig.take().empty());
    EXPECT_EQ(rig.prefs.log.size(), 4u) << "nothing is written until shutdown";

    rig.host.calls.clear();
    p.runMenuChoice({MenuItem::Help});
    p.runMenuChoice({MenuItem::Exit});
    EXPECT_EQ(rig.host.calls, (std::vector<std::string>{"help", "close"}));
}

TEST(MenuCommands, TrackChoicesOutsideTheListDoNothing)
{
    PlayerRig rig("sim:60000,60000");
    rig.start();
    for (int track : {0, 3, -1}) {
        rig.player.runMenuChoice({MenuItem::PlayTrack, track});
        EXPECT_TRUE(rig.take().empty()) << track;
    }
    rig.player.runMenuChoice({MenuItem::PlayTrack, 2});
    EXPECT_EQ(rig.take().at(1), "play cdaudio from 2");
}

// A right click opens the menu on a fresh track list; what was chosen runs
// once the menu has returned, and a chosen exit only asks the window to
// close: the shutdown is not run from inside the click.
TEST(MenuCommands, TheChoiceRunsAfterTheMenuReturned)
{
    auto rightClick = [](PlayerRig& rig) {
        rig.player.pointerPress(El::Track, MouseButton::Right, 0, 0);
        rig.player.pointerRelease(El::Track, MouseButton::Right, 0, 0);
        rig.player.pointerClick(El::Track);
    };

    PlayerRig rig("sim:60000,60000,60000");
    rig.start();
    rig.dev.sim->insertDisc({{60000}, {60000}});
    rig.host.calls.clear();
    rig.host.choice = MenuChoice{MenuItem::PlayTrack, 2};
    rightClick(rig);
    EXPECT_EQ(rig.host.shownTracks, 2) << "the list was rebuilt before the menu opened";
    EXPECT_EQ(rig.take(), (std::vector<std::string>{"status cdaudio mode", "status cdaudio number of tracks",
                                                    "stop cdaudio", "play cdaudio from 2", "status cdaudio position"}));
    EXPECT_EQ(rig.display(), "02 00:00");

    rig.host.calls.clear();
    rig.host.choice = MenuChoice{MenuItem::Exit};
    rig.prefs.log.clear();
    rightClick(rig);
    EXPECT_EQ(rig.host.calls, (std::vector<std::string>{"menu", "close"}));
    EXPECT_EQ(rig.take(), (std::vector<std::string>{"status cdaudio mode", "status cdaudio number of tracks"}));
    EXPECT_TRUE(rig.prefs.log.empty()) << "no settings are written before the window closes";

    rig.host.calls.clear();
    rig.host.choice = std::nullopt;
    rightClick(rig);
    EXPECT_EQ(rig.host.calls, std::vector<std::string>{"menu"});
    EXPECT_EQ(rig.take().size(), 2u) << "closed without a choice: only the rebuild";
}
