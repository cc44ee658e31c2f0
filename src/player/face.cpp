#include "player/face.h"

namespace tolvane {

namespace {

constexpr std::string_view kPicNames[kPicCount] = {
    "prevarr", "prevab", "prevdis",
    "nextarr", "nextab", "nextdis",
    "playarr", "playab", "playdis",
    "pausearr", "pausedis",
    "stoparr", "stopab", "stopdis",
    "ejectarr", "ejectab", "ejectdis",
    "rewarr", "rewab", "rewdis",
    "ffwdarr", "ffwdab", "ffwddis",
    "plusarr", "plusab",
    "menosarr", "menosab",
    "restarr", "restab",
    "quitarr", "quitab",
    "reptrue", "rep1ab",
    "repfalse", "rep0ab",
    "IndNoCD", "IndStop", "IndPause", "IndPlay",
    "fondochico", "fondogrande",
    "cdicon",
};

using K = ElKind;
constexpr ElSpec kLayout[kElCount] = {
    {El::Previous, "prev", K::ImageButton, 75, 75, 272, 206, Pic::prevdis, "", Align::Center},
    {El::Next, "fwrd", K::ImageButton, 360, 75, 272, 206, Pic::nextdis, "", Align::Center},
    {El::Play, "play", K::ImageButton, 645, 75, 272, 206, Pic::playdis, "", Align::Center},
    {El::Stop, "stp", K::ImageButton, 930, 75, 272, 206, Pic::stopdis, "", Align::Center},
    {El::Eject, "eject", K::ImageButton, 1215, 75, 272, 206, Pic::ejectarr, "", Align::Center},
    {El::Track, "pista", K::Label, 1545, 75, 285, 180, Pic::Count, "00", Align::Center},
    {El::LayoutSwitch, "plus", K::ImageButton, 1905, 75, 272, 206, Pic::plusarr, "", Align::Center},
    {El::Minimize, "rest", K::ImageButton, 2190, 75, 244, 206, Pic::restarr, "", Align::Center},
    {El::Close, "quit", K::ImageButton, 2445, 75, 244, 206, Pic::quitarr, "", Align::Center},
    {El::Rewind, "rew", K::ImageButton, 75, 360, 272, 206, Pic::rewdis, "", Align::Center},
    {El::FastForward, "ffwd", K::ImageButton, 360, 360, 272, 206, Pic::ffwddis, "", Align::Center},
    {El::Indicator, "Ind", K::Indicator, 960, 375, 240, 165, Pic::IndStop, "", Align::Center},
    {El::Minutes, "mins", K::Label, 1200, 360, 285, 225, Pic::Count, "00", Align::Right},
    {El::Colon, "dospuntos", K::Label, 1500, 345, 105, 225, Pic::Count, ":", Align::Left},
    {El::Seconds, "secs", K::Label, 1575, 360, 270, 225, Pic::Count, "00", Align::Left},
    {El::Repeat, "repeat", K::ImageButton, 2175, 360, 272, 206, Pic::reptrue, "", Align::Center},
};

}  // namespace

std::string_view picName(Pic pic)
{
    const auto i = static_cast<std::size_t>(pic);
    return i < kPicCount ? kPicNames[i] : std::string_view();
}

const ElSpec& elSpec(El el)
{
    return kLayout[static_cast<std::size_t>(el)];
}

Face::Face()
{
    for (const ElSpec& spec : kLayout) {
        Element& e = (*this)[spec.id];
        e.picture = spec.picture;
        e.caption = std::string(spec.text);
    }
}

void Face::startTimer(TimerId id)
{
    TimerState& t = timer(id);
    if (!t.running)
        ++t.countdowns;
    t.running = true;
}

void Face::setTimerInterval(TimerId id, int ms)
{
    TimerState& t = timer(id);
    if (t.interval != ms)
        ++t.countdowns;
    t.interval = ms;
}

}  // namespace tolvane
