#include "player/pointer.h"

#include "player/button_looks.h"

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

int roundTwips(double v)
{
    return static_cast<int>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

}  // namespace

Pointer::Action Pointer::press(El el, MouseButton button, double x, double y)
{
    const Group group = groupOf(el);
    if (group != Group::Passive && !m_face[el].enabled)
        return Action::None;
    m_state.lastButton = recordedButton(group, button);
    if (button != MouseButton::Left)
        return Action::None;
    switch (group) {
    case Group::Passive:
        m_dragX = roundTwips(x);
        m_dragY = roundTwips(y);
        return Action::None;
    case Group::Scrub:
        return Action::ScrubPress;  // the scrub shows its own pressed look
    case Group::Command:
    case Group::Repeat:
    case Group::WindowButton:
        showPressed(m_face, el);
        return Action::None;
    }
    return Action::None;
}

Pointer::Action Pointer::release(El el, MouseButton button, bool holdingScrub)
{
    const Group group = groupOf(el);
    // A key command may have disabled a scrub button during its hold; the
    // release must still end the hold, or its timer would run on for good.
    const bool holding = group == Group::Scrub && button == MouseButton::Left && holdingScrub;
    if (group != Group::Passive && !m_face[el].enabled && !holding)
        return Action::None;
    // The left release of repeat keeps what its press recorded.
    if (!(el == El::Repeat && button == MouseButton::Left))
        m_state.lastButton = recordedButton(group, button);
    if (button != MouseButton::Left || group == Group::Passive)
        return Action::None;
    if (group == Group::Scrub)
        return Action::ScrubRelease;
    showReleased(m_face, el);
    return Action::None;
}

void Pointer::move(El el, unsigned held, double x, double y)
{
    // Only the left button alone drags.
    if (groupOf(el) != Group::Passive || held != static_cast<unsigned>(MouseButton::Left))
        return;
    m_face.left += static_cast<int>(std::lround(x - m_dragX));
    m_face.top += static_cast<int>(std::lround(y - m_dragY));
}

Pointer::Action Pointer::click(El el) const
{
    const Group group = groupOf(el);
    if (group != Group::Passive && !m_face[el].enabled)
        return Action::None;
    if (m_state.lastButton == MouseButton::Left)
        return Action::LeftClick;
    if (m_state.lastButton == MouseButton::Right && group != Group::WindowButton)
        return Action::OpenMenu;
    return Action::None;
}

}  // namespace tolvane
