// Pointer handling: which button the last press or release used, pressed
// and released pictures, dragging by the passive areas, and the click
// dispatch that runs a command or opens the popup menu.

#include "player/player.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

enum class Group { Command, Scrub, Repeat, WindowButton, Passive };

constexpr int kLeft = 1;
constexpr int kRight = 2;

Group groupOf(El el)
{
    switch (el) {
    case El::prev:
    case El::fwrd:
    case El::play:
    case El::stp:
    case El::eject:
    case El::plus:
        return Group::Command;
    case El::rew:
    case El::ffwd:
        return Group::Scrub;
    case El::repeat:
        return Group::Repeat;
    case El::rest:
    case El::quit:
        return Group::WindowButton;
    default:
        return Group::Passive;
    }
}

std::int16_t recordedButton(Group group, int button)
{
    if (button == kLeft)
        return 1;
    switch (group) {
    case Group::WindowButton:
        return 0;
    case Group::Passive:
        return static_cast<std::int16_t>(button);
    default:
        return button == kRight ? 2 : 0;
    }
}

struct Looks {
    El el;
    Pic pressed;
    Pic released;
};

// Pressed and released pictures of the buttons whose look does not depend
// on state (plus and repeat choose theirs).
constexpr Looks kLooks[] = {
    {El::prev, Pic::prevab, Pic::prevarr},   {El::fwrd, Pic::nextab, Pic::nextarr},
    {El::play, Pic::playab, Pic::playarr},   {El::stp, Pic::stopab, Pic::stoparr},
    {El::eject, Pic::ejectab, Pic::ejectarr}, {El::rew, Pic::rewab, Pic::rewarr},
    {El::ffwd, Pic::ffwdab, Pic::ffwdarr},   {El::rest, Pic::restab, Pic::restarr},
    {El::quit, Pic::quitab, Pic::quitarr},
};

const Looks* looksOf(El el)
{
    for (const Looks& l : kLooks)
        if (l.el == el)
            return &l;
    return nullptr;
}

std::int16_t roundTwips(double v)
{
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

}  // namespace

void Player::pointerPress(El el, int button, double x, double y)
{
    const Group group = groupOf(el);
    if (group != Group::Passive && !m_face[el].enabled)
        return;
    m_state.LastButton = recordedButton(group, button);
    if (button != kLeft)
        return;
    if (group == Group::Passive) {
        m_state.DragX = roundTwips(x);
        m_state.DragY = roundTwips(y);
    } else if (el == El::plus) {
        setPicture(El::plus, m_state.Extended != 0 ? Pic::menosab : Pic::plusab);
    } else if (el == El::repeat) {
        setPicture(El::repeat, m_face[El::repeat].picture == Pic::reptrue ? Pic::rep1ab : Pic::rep0ab);
    } else if (const Looks* looks = looksOf(el)) {
        setPicture(el, looks->pressed);
    }
}

void Player::pointerRelease(El el, int button, double, double)
{
    const Group group = groupOf(el);
    if (group != Group::Passive && !m_face[el].enabled)
        return;
    // The left release of repeat keeps what its press recorded.
    if (!(el == El::repeat && button == kLeft))
        m_state.LastButton = recordedButton(group, button);
    if (button != kLeft || group == Group::Passive)
        return;
    if (el == El::plus) {
        setPicture(El::plus, m_state.Extended != 0 ? Pic::menosarr : Pic::plusarr);
    } else if (el == El::repeat) {
        setPicture(El::repeat, m_face[El::repeat].picture == Pic::rep1ab ? Pic::reptrue : Pic::repfalse);
    } else if (const Looks* looks = looksOf(el)) {
        setPicture(el, looks->released);
    }
}

void Player::pointerMove(El el, int buttons, double x, double y)
{
    if (groupOf(el) != Group::Passive || buttons != kLeft)
        return;
    m_face.left += static_cast<int>(std::lround(x - m_state.DragX));
    m_face.top += static_cast<int>(std::lround(y - m_state.DragY));
}

void Player::pointerClick(El el)
{
    const Group group = groupOf(el);
    if (group != Group::Passive && !m_face[el].enabled)
        return;
    if (m_state.LastButton == 1) {
        dispatchLeftClick(el);
    } else if (m_state.LastButton == 2 && group != Group::WindowButton) {
        Get_Tracks();
        m_host.showMenu();
    }
}

void Player::dispatchLeftClick(El el)
{
    switch (el) {
    case El::prev: Previous(); break;
    case El::fwrd: Next(); break;
    case El::play: Play(); break;
    case El::stp: Stop(); break;
    case El::eject: Eject(); break;
    case El::plus: plus_Click(); break;
    case El::repeat: repeatToggle(); break;
    case El::rest: m_host.minimize(); break;
    case El::quit: m_host.requestClose(); break;
    default: break;  // scrub buttons act on press and release; passive areas do nothing
    }
}

}  // namespace tolvane
