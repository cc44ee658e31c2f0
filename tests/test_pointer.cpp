#include "player_fixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr El kBackground = El::Count;
constexpr MouseButton N = MouseButton::None, L = MouseButton::Left, R = MouseButton::Right, M = MouseButton::Middle;

struct Rig : PlayerRig {
    Rig() : PlayerRig("sim:60000,60000") { start(); }
    void press(El el, MouseButton b, double x = 10, double y = 10) { player.pointerPress(el, b, x, y); }
    void release(El el, MouseButton b) { player.pointerRelease(el, b, 10, 10); }
    void click(El el, MouseButton b)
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
        MouseButton button;
        MouseButton recorded;
    } cases[] = {
        {El::Previous, L, L}, {El::Previous, R, R}, {El::Previous, M, N},
        {El::LayoutSwitch, M, N}, {El::Repeat, R, R}, {El::Repeat, M, N},
        {El::Rewind, L, L}, {El::FastForward, R, R}, {El::FastForward, M, N},
        {El::Minimize, L, L}, {El::Minimize, R, N}, {El::Close, M, N},
        {kBackground, L, L}, {kBackground, R, R}, {kBackground, M, M},
        {El::Track, M, M}, {El::Indicator, R, R}, {El::Colon, L, L},
    };
    for (const auto& c : cases) {
        Rig rig;
        // Something else before each event, so the event's own record shows.
        const MouseButton other = c.recorded == M ? L : M;
        stateOf(rig.player).lastButton = other;
        rig.press(c.el, c.button);
        EXPECT_EQ(rig.state().lastButton, c.recorded) << "press " << int(c.el) << " button " << int(c.button);
        stateOf(rig.player).lastButton = other;
        rig.release(c.el, c.button);
        EXPECT_EQ(rig.state().lastButton, c.recorded) << "release " << int(c.el) << " button " << int(c.button);
    }
    // The left release of repeat keeps what its press set.
    Rig rig;
    rig.press(El::Repeat, L);
    stateOf(rig.player).lastButton = M;
    rig.release(El::Repeat, L);
    EXPECT_EQ(rig.state().lastButton, M);
}

TEST(Pointer, PressedAndReleasedPictures)
{
    const struct {
        El el;
        Pic pressed;
        Pic released;
    } cases[] = {
        {El::Previous, Pic::prevab, Pic::prevarr}, {El::Next, Pic::nextab, Pic::nextarr},
        {El::Play, Pic::playab, Pic::playarr}, {El::Stop, Pic::stopab, Pic::stoparr},
        {El::Eject, Pic::ejectab, Pic::ejectarr}, {El::LayoutSwitch, Pic::plusab, Pic::plusarr},
        {El::Minimize, Pic::restab, Pic::restarr}, {El::Close, Pic::quitab, Pic::quitarr},
    };
    for (const auto& c : cases) {
        Rig rig;
        for (El el : {El::Previous, El::Next, El::Play, El::Stop})
            rig.player.face()[el] = {Pic::pausearr, true, ""};
        const Pic before = rig.el(c.el).picture;
        rig.press(c.el, R);
        rig.press(c.el, M);
        EXPECT_EQ(rig.el(c.el).picture, before) << "only the left button changes pictures";
        rig.press(c.el, L);
        EXPECT_EQ(rig.el(c.el).picture, c.pressed);
        rig.release(c.el, L);
        EXPECT_EQ(rig.el(c.el).picture, c.released);
    }

    Rig extended;
    extended.player.runMenuChoice({MenuItem::Extended});
    extended.press(El::LayoutSwitch, L);
    EXPECT_EQ(extended.el(El::LayoutSwitch).picture, Pic::menosab);
    extended.release(El::LayoutSwitch, L);
    EXPECT_EQ(extended.el(El::LayoutSwitch).picture, Pic::menosarr);
    extended.player.pointerClick(El::LayoutSwitch);
    EXPECT_EQ(extended.el(El::LayoutSwitch).picture, Pic::plusarr);
    EXPECT_EQ(extended.player.face().height, 340);
}

TEST(Pointer, RepeatButtonGoesByThePictureItShows)
{
    for (bool on : {true, false}) {
        Rig rig;
        if (!on)
            rig.player.runMenuChoice({MenuItem::Repeat});
        rig.press(El::Repeat, L);
        EXPECT_EQ(rig.el(El::Repeat).picture, on ? Pic::rep1ab : Pic::rep0ab);
        rig.release(El::Repeat, L);
        EXPECT_EQ(rig.el(El::Repeat).picture, on ? Pic::reptrue : Pic::repfalse);
        rig.player.pointerClick(El::Repeat);
        EXPECT_EQ(rig.el(El::Repeat).picture, on ? Pic::repfalse : Pic::reptrue);
        EXPECT_EQ(rig.state().repeat, !on);
    }
    // Identity, not state: a button showing another picture presses as "off".
    Rig rig;
    rig.player.face()[El::Repeat].picture = Pic::rep0ab;
    rig.press(El::Repeat, L);
    EXPECT_EQ(rig.el(El::Repeat).picture, Pic::rep0ab);
}

TEST(Pointer, DraggingByThePassiveAreas)
{
    for (El el : {kBackground, El::Track, El::Minutes, El::Colon, El::Seconds, El::Indicator}) {
        Rig rig;
        const int left = rig.player.face().left;
        const int top = rig.player.face().top;
        rig.press(el, L, 100.4, 50.6);
        EXPECT_EQ(rig.player.pointer().dragX(), 100);
        EXPECT_EQ(rig.player.pointer().dragY(), 51);
        rig.player.pointerMove(el, 1, 160, 21);
        EXPECT_EQ(rig.player.face().left, left + 60);
        EXPECT_EQ(rig.player.face().top, top - 30);
        for (int buttons : {0, 2, 3, 4})
            rig.player.pointerMove(el, buttons, 500, 500);
        EXPECT_EQ(rig.player.face().left, left + 60) << "only the left button alone drags";
    }
    Rig rig;
    const int left = rig.player.face().left;
    rig.press(El::Eject, L, 100, 50);
    rig.player.pointerMove(El::Eject, 1, 400, 50);
    EXPECT_EQ(rig.player.face().left, left) << "a press on a button never drags";
}

TEST(Pointer, ClickDispatch)
{
    const El all[] = {El::Previous, El::Next, El::Play, El::Stop, El::Eject, El::LayoutSwitch, El::Repeat, El::Rewind, El::FastForward,
                      El::Minimize, El::Close, kBackground, El::Track, El::Minutes, El::Colon, El::Seconds, El::Indicator};
    for (El el : all) {
        Rig rig;
        rig.take();
        rig.click(el, R);
        const bool windowButton = el == El::Minimize || el == El::Close;
        EXPECT_EQ(rig.host.calls.back() == "menu", !windowButton) << int(el);
        // The menu opens only after the track list was rebuilt.
        const std::vector<std::string> rebuild = {"status cdaudio mode", "status cdaudio number of tracks"};
        EXPECT_EQ(rig.take(), windowButton ? std::vector<std::string>() : rebuild);

        const Face before = rig.player.face();
        const auto calls = rig.host.calls.size();
        rig.click(el, M);
        EXPECT_TRUE(rig.take().empty()) << "a middle click does nothing";
        EXPECT_EQ(rig.host.calls.size(), calls);
        for (std::size_t i = 0; i < kElCount; ++i)
            EXPECT_EQ(rig.player.face().elements[i].picture, before.elements[i].picture);
    }

    Rig rig;
    rig.click(El::Minimize, L);
    rig.click(El::Close, L);
    EXPECT_EQ(rig.host.calls, (std::vector<std::string>{"place on top", "minimize", "close"}));
    rig.take();
    rig.click(kBackground, L);
    rig.player.pointerClick(El::FastForward);  // its press and release scrub
    EXPECT_TRUE(rig.take().empty()) << "left clicks on ffwd and passive areas run nothing";
    rig.click(El::Play, L);
    EXPECT_EQ(rig.take().at(1), "seek cdaudio to start");
}

TEST(Pointer, DisabledButtonsTakeNoEvents)
{
    Rig rig;
    rig.player.refresh();  // parked: stop is disabled
    ASSERT_FALSE(rig.el(El::Stop).enabled);
    rig.take();
    stateOf(rig.player).lastButton = R;
    rig.press(El::Stop, L);
    EXPECT_EQ(rig.el(El::Stop).picture, Pic::stopdis);
    EXPECT_EQ(rig.state().lastButton, R);
    rig.release(El::Stop, L);
    rig.player.pointerClick(El::Stop);
    EXPECT_TRUE(rig.take().empty());
    EXPECT_EQ(rig.host.calls.back(), "place on top");
}
