#include "player_fixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr El kBackground = El::Count;

struct Rig : PlayerRig {
    Rig() : PlayerRig("sim:60000,60000") { start(); }
    void press(El el, int b, double x = 10, double y = 10) { player.pointerPress(el, b, x, y); }
    void release(El el, int b) { player.pointerRelease(el, b, 10, 10); }
    void click(El el, int b)
    {
        press(el, b);
        release(el, b);
        player.pointerClick(el);
    }
};

}  // namespace

TEST(Pointer, RecordsTheButton)
{
    const struct {
        El el;
        int button;
        int recorded;
    } cases[] = {
        {El::prev, 1, 1}, {El::prev, 2, 2}, {El::prev, 4, 0},
        {El::plus, 4, 0}, {El::repeat, 2, 2}, {El::repeat, 4, 0},
        {El::rew, 1, 1}, {El::ffwd, 2, 2}, {El::ffwd, 4, 0},
        {El::rest, 1, 1}, {El::rest, 2, 0}, {El::quit, 4, 0},
        {kBackground, 1, 1}, {kBackground, 2, 2}, {kBackground, 4, 4},
        {El::pista, 4, 4}, {El::Ind, 2, 2}, {El::dospuntos, 1, 1},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.player.state().LastButton = 9;
        rig.press(c.el, c.button);
        EXPECT_EQ(rig.state().LastButton, c.recorded) << "press " << int(c.el) << " button " << c.button;
        rig.player.state().LastButton = 9;
        rig.release(c.el, c.button);
        EXPECT_EQ(rig.state().LastButton, c.recorded) << "release " << int(c.el) << " button " << c.button;
    }
    // The left release of repeat keeps what its press set.
    Rig rig;
    rig.press(El::repeat, 1);
    rig.player.state().LastButton = 7;
    rig.release(El::repeat, 1);
    EXPECT_EQ(rig.state().LastButton, 7);
}

TEST(Pointer, PressedAndReleasedPictures)
{
    const struct {
        El el;
        Pic pressed;
        Pic released;
    } cases[] = {
        {El::prev, Pic::prevab, Pic::prevarr}, {El::fwrd, Pic::nextab, Pic::nextarr},
        {El::play, Pic::playab, Pic::playarr}, {El::stp, Pic::stopab, Pic::stoparr},
        {El::eject, Pic::ejectab, Pic::ejectarr}, {El::plus, Pic::plusab, Pic::plusarr},
        {El::rest, Pic::restab, Pic::restarr}, {El::quit, Pic::quitab, Pic::quitarr},
    };
    for (const auto& c : cases) {
        Rig rig;
        for (El el : {El::prev, El::fwrd, El::play, El::stp})
            rig.player.face()[el] = {Pic::pausearr, true, ""};
        const Pic before = rig.el(c.el).picture;
        rig.press(c.el, 2);
        rig.press(c.el, 4);
        EXPECT_EQ(rig.el(c.el).picture, before) << "only the left button changes pictures";
        rig.press(c.el, 1);
        EXPECT_EQ(rig.el(c.el).picture, c.pressed);
        rig.release(c.el, 1);
        EXPECT_EQ(rig.el(c.el).picture, c.released);
    }

    Rig extended;
    extended.player.menuCommand("extendido");
    extended.press(El::plus, 1);
    EXPECT_EQ(extended.el(El::plus).picture, Pic::menosab);
    extended.release(El::plus, 1);
    EXPECT_EQ(extended.el(El::plus).picture, Pic::menosarr);
    extended.player.pointerClick(El::plus);
    EXPECT_EQ(extended.el(El::plus).picture, Pic::plusarr);
    EXPECT_EQ(extended.player.face().height, 340);
}

TEST(Pointer, RepeatButtonGoesByThePictureItShows)
{
    for (bool on : {true, false}) {
        Rig rig;
        if (!on)
            rig.player.menuCommand("mnuRepetir");
        rig.press(El::repeat, 1);
        EXPECT_EQ(rig.el(El::repeat).picture, on ? Pic::rep1ab : Pic::rep0ab);
        rig.release(El::repeat, 1);
        EXPECT_EQ(rig.el(El::repeat).picture, on ? Pic::reptrue : Pic::repfalse);
        rig.player.pointerClick(El::repeat);
        EXPECT_EQ(rig.el(El::repeat).picture, on ? Pic::repfalse : Pic::reptrue);
        EXPECT_EQ(rig.state().RepeatOn, on ? 0 : -1);
    }
    // Identity, not state: a button showing another picture presses as "off".
    Rig rig;
    rig.player.face()[El::repeat].picture = Pic::rep0ab;
    rig.press(El::repeat, 1);
    EXPECT_EQ(rig.el(El::repeat).picture, Pic::rep0ab);
}

TEST(Pointer, DraggingByThePassiveAreas)
{
    for (El el : {kBackground, El::pista, El::mins, El::dospuntos, El::secs, El::Ind}) {
        Rig rig;
        const int left = rig.player.face().left;
        const int top = rig.player.face().top;
        rig.press(el, 1, 100.4, 50.6);
        EXPECT_EQ(rig.state().DragX, 100);
        EXPECT_EQ(rig.state().DragY, 51);
        rig.player.pointerMove(el, 1, 160, 21);
        EXPECT_EQ(rig.player.face().left, left + 60);
        EXPECT_EQ(rig.player.face().top, top - 30);
        for (int buttons : {0, 2, 3, 4})
            rig.player.pointerMove(el, buttons, 500, 500);
        EXPECT_EQ(rig.player.face().left, left + 60) << "only the left button alone drags";
    }
    Rig rig;
    const int left = rig.player.face().left;
    rig.press(El::eject, 1, 100, 50);
    rig.player.pointerMove(El::eject, 1, 400, 50);
    EXPECT_EQ(rig.player.face().left, left) << "a press on a button never drags";
}

TEST(Pointer, ClickDispatch)
{
    const El all[] = {El::prev, El::fwrd, El::play, El::stp, El::eject, El::plus, El::repeat, El::rew, El::ffwd,
                      El::rest, El::quit, kBackground, El::pista, El::mins, El::dospuntos, El::secs, El::Ind};
    for (El el : all) {
        Rig rig;
        rig.take();
        rig.click(el, 2);
        const bool windowButton = el == El::rest || el == El::quit;
        EXPECT_EQ(rig.host.calls.back() == "menu", !windowButton) << int(el);
        // The menu opens only after the track list was rebuilt.
        const std::vector<std::string> rebuild = {"status cdaudio mode", "status cdaudio number of tracks"};
        EXPECT_EQ(rig.take(), windowButton ? std::vector<std::string>() : rebuild);

        const Face before = rig.player.face();
        const auto calls = rig.host.calls.size();
        rig.click(el, 4);
        EXPECT_TRUE(rig.take().empty()) << "a middle click does nothing";
        EXPECT_EQ(rig.host.calls.size(), calls);
        for (std::size_t i = 0; i < kElCount; ++i)
            EXPECT_EQ(rig.player.face().elements[i].picture, before.elements[i].picture);
    }

    Rig rig;
    rig.click(El::rest, 1);
    rig.click(El::quit, 1);
    EXPECT_EQ(rig.host.calls, (std::vector<std::string>{"place on top", "minimize", "close"}));
    rig.take();
    rig.click(El::ffwd, 1);
    rig.click(kBackground, 1);
    EXPECT_TRUE(rig.take().empty()) << "left clicks on ffwd and passive areas run nothing";
    rig.click(El::play, 1);
    EXPECT_EQ(rig.take().at(1), "seek cdaudio to start");
}

TEST(Pointer, DisabledButtonsTakeNoEvents)
{
    Rig rig;
    rig.player.refresh();  // parked: stop is disabled
    ASSERT_FALSE(rig.el(El::stp).enabled);
    rig.take();
    rig.player.state().LastButton = 2;
    rig.press(El::stp, 1);
    EXPECT_EQ(rig.el(El::stp).picture, Pic::stopdis);
    EXPECT_EQ(rig.state().LastButton, 2);
    rig.release(El::stp, 1);
    rig.player.pointerClick(El::stp);
    EXPECT_TRUE(rig.take().empty());
    EXPECT_EQ(rig.host.calls.back(), "place on top");
}
