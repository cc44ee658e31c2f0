#include "player/button_looks.h"

namespace tolvane {

namespace {

// One face of a button: its released, pressed and disabled pictures
// (Pic::Count where it has none).
struct Look {
    El el;
    Pic released, pressed, disabled;
};

// A button's first row is the face it shows when nothing says otherwise.
constexpr Look kLooks[] = {
    {El::Previous, Pic::prevarr, Pic::prevab, Pic::prevdis},
    {El::Next, Pic::nextarr, Pic::nextab, Pic::nextdis},
    {El::Play, Pic::playarr, Pic::playab, Pic::playdis},
    {El::Play, Pic::pausearr, Pic::playab, Pic::pausedis},
    {El::Stop, Pic::stoparr, Pic::stopab, Pic::stopdis},
    {El::Eject, Pic::ejectarr, Pic::ejectab, Pic::ejectdis},
    {El::Rewind, Pic::rewarr, Pic::rewab, Pic::rewdis},
    {El::FastForward, Pic::ffwdarr, Pic::ffwdab, Pic::ffwddis},
    {El::LayoutSwitch, Pic::plusarr, Pic::plusab, Pic::Count},
    {El::LayoutSwitch, Pic::menosarr, Pic::menosab, Pic::Count},
    {El::Minimize, Pic::restarr, Pic::restab, Pic::Count},
    {El::Close, Pic::quitarr, Pic::quitab, Pic::Count},
    {El::Repeat, Pic::reptrue, Pic::rep1ab, Pic::Count},
    {El::Repeat, Pic::repfalse, Pic::rep0ab, Pic::Count},
};

// The face of `el` that holds `shown`, or its first face; null for an
// element that is no button.
const Look* lookShowing(El el, Pic shown)
{
    const Look* first = nullptr;
    for (const Look& look : kLooks) {
        if (look.el != el)
            continue;
        if (look.released == shown || look.pressed == shown || look.disabled == shown)
            return &look;
        if (!first)
            first = &look;
    }
    return first;
}

void show(Face& face, const Look* look, bool enabled)
{
    if (!look)
        return;
    const Pic pic = enabled || look->disabled == Pic::Count ? look->released : look->disabled;
    face[look->el].picture = pic;
}

// The face of a two-faced button chosen by its index among the button's rows.
const Look* face(El el, int which)
{
    for (const Look& look : kLooks)
        if (look.el == el && which-- == 0)
            return &look;
    return nullptr;
}

}  // namespace

void setEnabled(Face& face, El el, bool enabled)
{
    face[el].enabled = enabled;
    face[el].usable = enabled;
    showState(face, el);
}

void showState(Face& f, El el)
{
    show(f, lookShowing(el, f[el].picture), f[el].enabled);
}

void showPlayButton(Face& f, bool showsPause)
{
    show(f, face(El::Play, showsPause ? 1 : 0), f[El::Play].enabled);
}

void showRepeat(Face& f, bool on)
{
    show(f, face(El::Repeat, on ? 0 : 1), true);
}

void showLayoutSwitch(Face& f, bool extended)
{
    show(f, face(El::LayoutSwitch, extended ? 1 : 0), true);
}

void showPressed(Face& f, El el)
{
    if (const Look* look = lookShowing(el, f[el].picture))
        f[el].picture = look->pressed;
}

void showReleased(Face& f, El el)
{
    if (const Look* look = lookShowing(el, f[el].picture))
        f[el].picture = look->released;
}

}  // namespace tolvane
