#include "player_fixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// One line per visible track element: caption, and 'e' when enabled.
std::vector<std::string> trackList(const PopupMenu& menu)
{
    std::vector<std::string> lines;
    for (const MenuItem& item : menu.tracks())
        if (item.visible)
            lines.push_back(item.caption + (item.enabled ? " e" : ""));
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
    const std::vector<std::tuple<std::string, std::string, bool, bool, std::string>> expected = {
        {"extendido", "E&xtendido", false, true, ""},
        {"visib", "Siempre &Visible", true, true, ""},
        {"mnuPosOrig", "Posición &Original", false, true, ""},
        {"raya2", "-", false, true, ""},
        {"mnuRepetir", "&Repetir", true, true, ""},
        {"raya4", "-", false, true, ""},
        {"princ", "Reproducir &desde el Principio", false, true, ""},
        {"goto", "R&eproducir", false, true, ""},
        {"raya1", "-", false, true, ""},
        {"mnuGuardarPos", "&Guardar Posición", false, true, ""},
        {"raya", "-", false, true, ""},
        {"help", "A&yuda...", false, true, "F1"},
        {"raya3", "-", false, true, ""},
        {"exit", "&Salir", false, true, ""},
    };
    ASSERT_EQ(menu.items().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const MenuItem& item = menu.items()[i];
        EXPECT_EQ(std::tie(item.name, item.caption, item.checked, item.enabled, item.shortcut),
                  std::tie(std::get<0>(expected[i]), std::get<1>(expected[i]), std::get<2>(expected[i]),
                           std::get<3>(expected[i]), std::get<4>(expected[i])));
    }
    EXPECT_EQ(trackList(menu), std::vector<std::string>{"Inserte un CD Audio!"});
}

TEST(GetTracks, NoDiscTwelveTracksThenEight)
{
    PlayerRig rig(tracks12());
    rig.start();
    const PopupMenu& menu = rig.player.menu();
    std::vector<std::string> twelve;
    for (int n = 1; n <= 12; ++n)
        twelve.push_back((n < 10 ? "Pista &" : "Pista ") + std::to_string(n) + " e");
    EXPECT_EQ(trackList(menu), twelve);
    EXPECT_TRUE(menu.item("princ").enabled);
    EXPECT_EQ(rig.state().MenuTracks, 12);

    rig.player.Get_Tracks();
    EXPECT_EQ(trackList(menu), twelve) << "a second pass gives no duplicates";

    rig.dev.sim->insertDisc({{60000}, {60000}, {60000}, {60000}, {60000}, {60000}, {60000}, {60000}});
    rig.player.Get_Tracks();
    EXPECT_EQ(trackList(menu), std::vector<std::string>(twelve.begin(), twelve.begin() + 8));
    EXPECT_EQ(menu.tracks().size(), 9u);
    EXPECT_EQ(rig.state().MenuTracks, 8);

    rig.dev.ok("set cdaudio door open");
    rig.player.Get_Tracks();
    EXPECT_EQ(trackList(menu), std::vector<std::string>{"Inserte un CD Audio!"});
    EXPECT_FALSE(menu.tracks()[0].enabled);
    EXPECT_FALSE(menu.item("princ").enabled);
    EXPECT_EQ(rig.state().MenuTracks, 0);
}

TEST(GetTracks, UsableModesAndTheRepeatCheck)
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
        rig.player.state().RepeatOn = 0;
        rig.player.Get_Tracks();
        EXPECT_EQ(rig.player.menu().item("princ").enabled, c.disc);
        EXPECT_EQ(rig.state().MenuTracks, c.disc ? 2 : 0);
        EXPECT_FALSE(rig.player.menu().item("mnuRepetir").checked);
    }

    // The repeat button does not touch the check; the next pass catches up.
    PlayerRig rig("sim:60000");
    rig.start();
    rig.player.state().LastButton = 1;
    rig.player.pointerClick(El::repeat);
    EXPECT_TRUE(rig.player.menu().item("mnuRepetir").checked);
    rig.player.pointerPress(El::repeat, 2, 0, 0);
    rig.player.pointerRelease(El::repeat, 2, 0, 0);
    rig.player.pointerClick(El::repeat);
    EXPECT_FALSE(rig.player.menu().item("mnuRepetir").checked);
    EXPECT_EQ(rig.host.calls.back(), "menu");
}

TEST(MenuCommands, TogglesAndWindowCommands)
{
    PlayerRig rig("sim:60000");
    rig.start();
    Player& p = rig.player;

    p.menuCommand("visib");
    EXPECT_EQ(rig.state().OnTop, 0);
    EXPECT_FALSE(p.menu().item("visib").checked);
    EXPECT_FALSE(p.face().onTop);
    p.menuCommand("visib");
    EXPECT_EQ(rig.state().OnTop, 1);
    EXPECT_TRUE(p.menu().item("visib").checked);
    EXPECT_EQ(rig.host.calls, (std::vector<std::string>{"place on top", "place normal", "place on top"}));

    p.face().left = 300;
    p.face().top = 4500;
    p.menuCommand("extendido");
    p.menuCommand("mnuPosOrig");
    EXPECT_EQ(p.face().left, (1920 - 250) * 15);
    EXPECT_EQ(p.face().top, 0);
    EXPECT_EQ(p.face().height, 640) << "the size stays";

    p.menuCommand("mnuRepetir");
    EXPECT_EQ(rig.state().RepeatOn, 0);
    EXPECT_FALSE(p.menu().item("mnuRepetir").checked);
    EXPECT_EQ(rig.el(El::repeat).picture, Pic::repfalse);
    p.menuCommand("mnuRepetir");
    EXPECT_EQ(rig.state().RepeatOn, -1);
    EXPECT_EQ(rig.el(El::repeat).picture, Pic::reptrue);

    rig.take();
    p.menuCommand("mnuGuardarPos");
    EXPECT_TRUE(p.menu().item("mnuGuardarPos").checked);
    EXPECT_TRUE(rig.take().empty());
    EXPECT_EQ(rig.prefs.log.size(), 4u) << "nothing is written until shutdown";

    rig.host.calls.clear();
    p.menuCommand("help");
    p.menuCommand("exit");
    EXPECT_EQ(rig.host.calls, (std::vector<std::string>{"help /opt/tolvane/tolvane.html", "close"}));
}
