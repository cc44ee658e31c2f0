// Titles found outside the device: where the player shows them, and when it
// tells that a disc came or went.

#include "player_fixture.h"

namespace tolvane::test {

namespace {

// Runs a Player on a simulated three-track disc and checks where titles handed to setDiscTitles
// turn up: the track tooltip, the menu and titledTrack. Text from the device itself takes
// precedence, and the disc listener is followed through an opening and closing tray. Each test
// builds its own rig, so no disc or title carries over.
const std::string kThreeTracks = "sim:245333,180000,201000";

// The three entries differ on purpose: a performer equal to the disc's, one that differs, and a
// track with no text at all.
DiscTitles lookedUp()
{
    return {"Álbum", "Banda", {{"Primera", "Banda"}, {"Segunda", "Invitada"}, {"", ""}}, "/tmp/cover.png"};
}

std::vector<std::string> menuToolTips(const Player& player)
{
    // Joining caption and tooltip lets one comparison pin both. The insert-a-disc item comes
    // first, so track n sits at index n.
    std::vector<std::string> tips;
    for (const MenuTrack& track : player.menu().tracks())
        tips.push_back(track.caption + "|" + track.toolTip);
    return tips;
}

}  // namespace

TEST(DiscTitles, ShowInTheToolTipTheMenuAndTheCurrentTrack)
{
    PlayerRig rig(kThreeTracks);
    rig.start();
    rig.player.play();
    rig.player.refresh();
    // Drops what startup and play have sent, so the empty take() below speaks for setDiscTitles
    // alone.
    rig.take();
    EXPECT_EQ(rig.el(El::Track).toolTip, "");

    rig.player.setDiscTitles(lookedUp());
    EXPECT_TRUE(rig.take().empty()) << "titles need no device command";
    EXPECT_EQ(rig.el(El::Track).toolTip, "Primera \u2014 Banda\nÁlbum \u2014 Banda");
    // Captions stay; the title is the item's tooltip, the artist only
    // where it is not the disc's.
    EXPECT_EQ(menuToolTips(rig.player), (std::vector<std::string>{"Inserte un CD Audio!|", "Pista &1|Primera",
                                                                  "Pista &2|Segunda \u2014 Invitada", "Pista &3|"}));
    rig.player.rebuildTrackMenu();
    EXPECT_EQ(menuToolTips(rig.player)[2], "Pista &2|Segunda \u2014 Invitada");

    const CurrentTrack titled = rig.player.titledTrack();
    EXPECT_EQ(titled.title, "Primera");
    EXPECT_EQ(titled.discTitle, "Álbum");
    EXPECT_EQ(titled.coverPath, "/tmp/cover.png");
    EXPECT_EQ(rig.player.currentTrack().title, "") << "the device's own text is kept apart";

    // Sent straight to the device, so the player learns of it in refresh(). Track 3 has no text,
    // which leaves just the disc's line.
    rig.dev.ok("play cdaudio from 3");
    rig.player.refresh();
    EXPECT_EQ(rig.el(El::Track).toolTip, "Álbum \u2014 Banda");
}

TEST(DiscTitles, CdTextWinsFieldByField)
{
    PlayerRig rig(kThreeTracks);
    // Disc performer and track 1's performer stay blank here, so "Disco" and "Uno" must survive
    // while "Banda" fills both gaps.
    rig.dev.sim->setDiscText("Disco", "");
    rig.dev.sim->insertDisc({{.lengthMs = 245333, .audio = true, .title = "Uno", .performer = ""},
                             {.lengthMs = 180000, .audio = true, .title = "", .performer = ""},
                             {.lengthMs = 201000, .audio = true, .title = "", .performer = ""}});
    rig.start();
    rig.player.play();
    rig.player.refresh();
    rig.player.setDiscTitles(lookedUp());
    const CurrentTrack titled = rig.player.titledTrack();
    EXPECT_EQ(titled.title, "Uno");
    EXPECT_EQ(titled.performer, "Banda");
    EXPECT_EQ(titled.discTitle, "Disco");
    EXPECT_EQ(titled.discPerformer, "Banda");
    EXPECT_EQ(rig.el(El::Track).toolTip, "Uno \u2014 Banda\nDisco \u2014 Banda");
}

TEST(DiscTitles, TheListenerHearsEachDiscOnceAndItsGoing)
{
    PlayerRig rig(kThreeTracks);
    std::vector<bool> heard;
    rig.player.setDiscListener([&heard](bool present) { heard.push_back(present); });
    rig.start();
    // Repeated refreshes of an unchanged disc must not add to the single true.
    for (int i = 0; i < 3; ++i)
        rig.player.refresh();
    EXPECT_EQ(heard, std::vector<bool>{true});
    rig.player.setDiscTitles(lookedUp());

    rig.player.eject();  // the door opens
    for (int i = 0; i < 3; ++i)
        rig.player.refresh();
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    EXPECT_TRUE(rig.player.discTitles().empty()) << "titles go with their disc";
    EXPECT_EQ(rig.el(El::Track).toolTip, "");

    // The same disc coming back is announced again, but its earlier titles do not return with it.
    rig.player.eject();  // and closes on the disc
    rig.player.refresh();
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true}));
    for (const MenuTrack& track : rig.player.menu().tracks())
        EXPECT_EQ(track.toolTip, "");
}

}  // namespace tolvane::test
