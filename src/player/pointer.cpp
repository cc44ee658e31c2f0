// Pointer handling: which button the last press or release used, pressed
// and released pictures, dragging by the passive areas, and the click
// dispatch that runs a command or opens the popup menu.

#include "player/player.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

enum class Group { Command, Scrub, Repeat, WindowButton, Passive };

Group groupOf(El el)
{
    switch (el) {
    case El::Previous:
    case El::Next:
    case El::Play:
    case El::Stop:
    case El::Eject:
    case El::LayoutSwitch:
        return Group::Command;
    case El::Rewind:
    case El::FastForward:
        return Group::Scrub;
    case El::Repeat:
        return Group::Repeat;
    case El::Minimize:
    case El::Close:
        return Group::WindowButton;
    default:
        return Group::Passive;
    }
}

// What a press or release records: the window buttons know only the left
// button, the other buttons left and right, the passive areas every button.
MouseButton recordedButton(Group group, MouseButton button)
{
    if (button == MouseButton::Left)
        return button;
    switch (group) {
    case Group::WindowButton:
        return MouseButton::None;
    case Group::Passive:
        return button;
    default:
        return button == MouseButton::Right ? button : MouseButton::None;
    }
}

struct Looks {
    El el;
    Pic pressed;
    Pic released;
};

// Pressed and released pictures of the buttons whose look does not depend
// on state (the layout switch and repeat choose theirs).
constexpr Looks kLooks[] = {
    {El::Previous, Pic::prevab, Pic::prevarr},   {El::Next, Pic::nextab, Pic::nextarr},
    {El::Play, Pic::playab, Pic::playarr},   {El::Stop, Pic::stopab, Pic::stoparr},
    {El::Eject, Pic::ejectab, Pic::ejectarr}, {El::Rewind, Pic::rewab, Pic::rewarr},
    {El::FastForward, Pic::ffwdab, Pic::ffwdarr},   {El::Minimize, Pic::restab, Pic::restarr},
    {El::Close, Pic::quitab, Pic::quitarr},
};

const Looks* looksOf(El el)
{
    for (const Looks& l : kLooks)
        if (l.el == el)
            return &l;
    return nullptr;
}

int roundTwips(double v)
{
    return static_cast<int>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

}  // namespace

void Player::pointerPress(El el, MouseButton button, double x, double y)
{
    const Group group = groupOf(el);
    if (group != Group::Passive && !m_face[el].enabled)
        return;
    m_state.lastButton = recordedButton(group, button);
    if (button != MouseButton::Left)
        return;
    if (group == Group::Passive) {
        m_state.dragX = roundTwips(x);
        m_state.dragY = roundTwips(y);
    } else if (el == El::LayoutSwitch) {
        setPicture(El::LayoutSwitch, m_state.layout == Layout::Extended ? Pic::menosab : Pic::plusab);
    } else if (el == El::Repeat) {
        setPicture(El::Repeat, m_face[El::Repeat].picture == Pic::reptrue ? Pic::rep1ab : Pic::rep0ab);
    } else if (group == Group::Scrub) {
        scrubPress(el);
        setPicture(el, looksOf(el)->pressed);
    } else if (const Looks* looks = looksOf(el)) {
        setPicture(el, looks->pressed);
    }
}

void Player::pointerRelease(El el, MouseButton button, double, double)
{
    const Group group = groupOf(el);
    // A key command may have disabled a scrub button during its hold; the
    // release must still end the hold, or its timer would run on for good.
    const bool holding = group == Group::Scrub && button == MouseButton::Left
                         && running(el == El::FastForward ? TimerId::ScrubForward : TimerId::ScrubBack);
    if (group != Group::Passive && !m_face[el].enabled && !holding)
        return;
    // The left release of repeat keeps what its press recorded.
    if (!(el == El::Repeat && button == MouseButton::Left))
        m_state.lastButton = recordedButton(group, button);
    if (button != MouseButton::Left || group == Group::Passive)
        return;
    if (el == El::LayoutSwitch) {
        setPicture(El::LayoutSwitch, m_state.layout == Layout::Extended ? Pic::menosarr : Pic::plusarr);
    } else if (el == El::Repeat) {
        setPicture(El::Repeat, m_face[El::Repeat].picture == Pic::rep1ab ? Pic::reptrue : Pic::repfalse);
    } else if (group == Group::Scrub) {
        setPicture(el, looksOf(el)->released);
        scrubRelease(el);
    } else if (const Looks* looks = looksOf(el)) {
        setPicture(el, looks->released);
    }
}

void Player::pointerMove(El el, unsigned held, double x, double y)
{
    // Only the left button alone drags.
    if (groupOf(el) != Group::Passive || held != static_cast<unsigned>(MouseButton::Left))
        return;
    m_face.left += static_cast<int>(std::lround(x - m_state.dragX));
    m_face.top += static_cast<int>(std::lround(y - m_state.dragY));
}

void Player::pointerClick(El el)
{
    const Group group = groupOf(el);
    if (group != Group::Passive && !m_face[el].enabled)
        return;
    if (m_state.lastButton == MouseButton::Left)
        runLeftClick(el);
    else if (m_state.lastButton == MouseButton::Right && group != Group::WindowButton)
        openMenu();
}

void Player::openMenu()
{
    rebuildTrackMenu();
    // The menu has closed when the choice comes back; only then does it run.
    if (const std::optional<MenuChoice> choice = m_host.chooseFromMenu(m_menu))
        runMenuChoice(*choice);
}

void Player::runLeftClick(El el)
{
    switch (el) {
    case El::Previous: previous(); break;
    case El::Next: next(); break;
    case El::Play: play(); break;
    case El::Stop: stop(); break;
    case El::Eject: eject(); break;
    case El::LayoutSwitch: toggleLayout(); break;
    case El::Repeat: setRepeat(!m_state.repeat); break;
    case El::Minimize: m_host.minimize(); break;
    case El::Close: m_host.requestClose(); break;
    default: break;  // scrub buttons act on press and release; passive areas do nothing
    }
}

}  // namespace tolvane
