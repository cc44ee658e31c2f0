// The face as assistive tools see it through Qt's accessibility: the items
// with their roles, names and states, and a button's press action doing
// what its click does. (Offscreen, Qt delivers no accessibility events: the
// announcements are tested on a real AT-SPI bus, accessibility_test.sh.)

#include "map_preferences.h"
#include "player_fixture.h"
#include "sim_fixture.h"

#include "device/channel.h"
#include "player/player.h"
#include "window/main_window.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tolvane::test {
namespace {

struct Rig {
    explicit Rig(const std::string& disc)
        : dev(disc, false)
    {
        window.attach(player);
        EXPECT_TRUE(player.startup(false));
        player.refresh();
        window.render();
        QCoreApplication::processEvents();
    }

    QAccessibleInterface* face() { return QAccessible::queryAccessibleInterface(&window); }

    QAccessibleInterface* item(const QString& name)
    {
        QAccessibleInterface* f = face();
        for (int i = 0; i < f->childCount(); ++i)
            if (f->child(i)->text(QAccessible::Name) == name)
                return f->child(i);
        ADD_FAILURE() << "no item named " << name.toStdString();
        return nullptr;
    }

    void press(const QString& name)
    {
        QAccessibleInterface* button = item(name);
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->actionInterface(), nullptr) << name.toStdString();
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCoreApplication::processEvents();
    }

    SimDevice dev;
    RecordingSink sent{*dev.layer};
    Channel channel{sent};
    MapPreferences settings;
    MainWindow window;
    Player player{channel, window, settings};
};

TEST(Accessibility, EveryItemOfTheFaceByRoleNameAndState)
{
    Rig rig("sim:245333,180000,201000,187000,210000");
    QAccessibleInterface* face = rig.face();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Window);
    EXPECT_EQ(face->text(QAccessible::Name), "Tolvane");

    struct Row {
        QString name;
        QAccessible::Role role;
        El el;  // whose enabled state and place the item follows
    };
    // Stopped at the start of a five-track disc of 17:03.
    const std::vector<Row> rows = {
        {"Pista anterior", QAccessible::Button, El::Previous}, {"Pista siguiente", QAccessible::Button, El::Next},
        {"Reproducir", QAccessible::Button, El::Play},         {"Detener", QAccessible::Button, El::Stop},
        {"Expulsar", QAccessible::Button, El::Eject},          {"05", QAccessible::StaticText, El::Track},
        {"Segunda fila", QAccessible::CheckBox, El::LayoutSwitch}, {"Minimizar", QAccessible::Button, El::Minimize},
        {"Cerrar", QAccessible::Button, El::Close},            {"Retroceder", QAccessible::Button, El::Rewind},
        {"Avanzar", QAccessible::Button, El::FastForward},     {"Detenido", QAccessible::Graphic, El::Indicator},
        {"17:03", QAccessible::StaticText, El::Minutes},       {"Repetir", QAccessible::CheckBox, El::Repeat},
    };
    ASSERT_EQ(face->childCount(), static_cast<int>(rows.size()));
    for (int i = 0; i < face->childCount(); ++i) {
        QAccessibleInterface* item = face->child(i);
        const Row& row = rows[static_cast<std::size_t>(i)];
        EXPECT_EQ(item->text(QAccessible::Name), row.name) << i;
        EXPECT_EQ(item->role(), row.role) << row.name.toStdString();
        EXPECT_EQ(item->parent(), face);
        EXPECT_EQ(face->indexOfChild(item), i);
        const bool secondRow = elSpec(row.el).top >= kCompactHeight;
        EXPECT_EQ(bool(item->state().invisible), secondRow) << row.name.toStdString() << ", compact";
        if (row.role == QAccessible::Button || row.role == QAccessible::CheckBox) {
            EXPECT_EQ(bool(item->state().disabled), !rig.player.face()[row.el].enabled) << row.name.toStdString();
            EXPECT_TRUE(item->state().focusable) << row.name.toStdString();
        }
        if (!secondRow) {
            EXPECT_EQ(face->childAt(item->rect().center().x(), item->rect().center().y()), item)
                << row.name.toStdString();
        }
    }
    EXPECT_EQ(rig.item("05")->text(QAccessible::Description), "Pista");
    EXPECT_EQ(rig.item("17:03")->text(QAccessible::Description), "Tiempo");
    EXPECT_TRUE(rig.item("Repetir")->state().checkable);
    EXPECT_TRUE(rig.item("Repetir")->state().checked) << "repeat is on by default";
    EXPECT_FALSE(rig.item("Segunda fila")->state().checked);
}

// The keyboard's focus, as a screen reader follows it: the focused item and
// its state (the events that announce it: accessibility_check.py).
TEST(Accessibility, TheFocusMovesFromButtonToButton)
{
    Rig rig("sim:245333,180000,201000,187000,210000");
    rig.window.show();
    rig.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    rig.window.setFocus();
    EXPECT_EQ(rig.face()->focusChild(), nullptr) << "no button has the focus before a Tab";

    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&rig.window, Qt::Key_Tab);
    ASSERT_NE(rig.face()->focusChild(), nullptr);
    EXPECT_EQ(rig.face()->focusChild(), rig.item("Reproducir"));
    EXPECT_TRUE(rig.item("Reproducir")->state().focused);
    EXPECT_FALSE(rig.item("Pista siguiente")->state().focused);
}

TEST(Accessibility, PressActsAsAClick)
{
    Rig rig("sim:245333,180000,201000,187000,210000");
    rig.press("Reproducir");
    EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "playing");
    EXPECT_NE(rig.item("Pausa"), nullptr) << "the play button now pauses";
    EXPECT_NE(rig.item("Reproduciendo"), nullptr);

    // The second row comes into view; its items with it.
    rig.press("Segunda fila");
    EXPECT_TRUE(rig.item("Segunda fila")->state().checked);
    EXPECT_FALSE(rig.item("Retroceder")->state().invisible);
    rig.press("Repetir");
    EXPECT_FALSE(rig.item("Repetir")->state().checked);
    EXPECT_FALSE(rig.player.state().repeat);

    rig.press("Pausa");
    EXPECT_EQ(rig.dev.reply("status cdaudio mode"), "stopped");
    EXPECT_NE(rig.item("En pausa"), nullptr);
    EXPECT_NE(rig.item("Reproducir"), nullptr);
}

TEST(Accessibility, ADisabledOrHiddenButtonTakesNoPress)
{
    Rig empty("sim:");  // no disc: the transport buttons are greyed
    EXPECT_NE(empty.item("Sin disco"), nullptr);
    ASSERT_TRUE(empty.item("Reproducir")->state().disabled);
    empty.sent.sent.clear();
    empty.press("Reproducir");
    EXPECT_EQ(empty.sent.sent, std::vector<std::string>{});

    Rig rig("sim:245333,180000,201000,187000,210000");
    // Compact: the repeat button is below the edge and cannot be pressed.
    ASSERT_TRUE(rig.item("Repetir")->state().invisible);
    rig.press("Repetir");
    EXPECT_TRUE(rig.player.state().repeat);
    // Enabled and in view: a press is a click.
    rig.sent.sent.clear();
    rig.press("Pista siguiente");
    EXPECT_NE(std::find(rig.sent.sent.begin(), rig.sent.sent.end(), "seek cdaudio to 02:00:00:00"), rig.sent.sent.end())
        << "parked at the start, next goes to track 2; sent: " << ::testing::PrintToString(rig.sent.sent);
}

TEST(Accessibility, ASeekGreysThePicturesNotWhatTheUserCanDo)
{
    Rig rig("sim:245333,180000,201000;seek=600");  // each play or seek takes 600 ms
    rig.press("Reproducir");
    ASSERT_EQ(rig.dev.reply("status cdaudio mode"), "seeking");
    EXPECT_FALSE(rig.player.face()[El::Next].enabled) << "the face shows the seek";
    for (const char* name : {"Pista anterior", "Pista siguiente", "Pausa", "Detener", "Expulsar"})
        EXPECT_FALSE(rig.item(QString::fromLatin1(name))->state().disabled) << name;

    // A press that comes meanwhile is taken.
    rig.sent.sent.clear();
    rig.press("Pista siguiente");
    EXPECT_NE(std::find(rig.sent.sent.begin(), rig.sent.sent.end(), "status cdaudio position track 2"),
              rig.sent.sent.end())
        << ::testing::PrintToString(rig.sent.sent);
    rig.dev.clock.advance(1000);
    rig.player.refresh();
    EXPECT_EQ(rig.dev.reply("status cdaudio position").substr(0, 3), "02:");
    rig.press("Detener");
    EXPECT_TRUE(rig.player.state().parkedAtStart);
    EXPECT_TRUE(rig.item("Detener")->state().disabled) << "parked: nothing to stop";
}

}  // namespace
}  // namespace tolvane::test
