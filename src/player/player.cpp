#include "player/player.h"

#include <algorithm>

namespace tolvane {

namespace {

constexpr const char* kTitle = "Tolvane";

bool startsWithNumber(std::string_view text)
{
    return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

bool usableDisc(std::string_view mode)
{
    return mode == "paused" || mode == "playing" || mode == "seeking" || mode == "stopped";
}

// The "-play" switch: alone, or followed by a blank and anything; exact case.
bool playSwitch(std::string_view arguments)
{
    for (std::string_view sw : {"-play", "/play"})
        if (arguments == sw || (arguments.starts_with(sw) && arguments.substr(sw.size()).starts_with(' ')))
            return true;
    return false;
}

}  // namespace

std::string pattern00(long long n)
{
    std::string s = std::to_string(n < 0 ? -n : n);
    if (s.size() < 2)
        s.insert(0, 1, '0');
    return n < 0 ? "-" + s : s;
}

std::string mid(std::string_view text, std::size_t from1, std::size_t count)
{
    if (from1 == 0 || from1 > text.size())
        return {};
    return std::string(text.substr(from1 - 1, count));
}

Player::Player(Channel& channel, Host& host, Preferences& preferences, std::string programDir)
    : m_channel(channel)
    , m_host(host)
    , m_prefs(preferences)
    , m_programDir(std::move(programDir))
{
}

int Player::defaultLeft() const
{
    const int t = std::max(1, m_host.twipsPerPixelX());
    return (m_host.screenWidthTwips() / t - 250) * t;
}

bool Player::startup(std::string_view arguments)
{
    const DeviceStatus& dev = m_channel.status();

    MenuItem& savePosition = m_menu.item("mnuGuardarPos");
    savePosition.checked = static_cast<std::int16_t>(m_prefs.readInt("GuardarPos", 0)) != 0;

    int x = defaultLeft();
    int y = 0;
    if (savePosition.checked) {
        x = m_prefs.readInt("X", x);
        y = m_prefs.readInt("y", 0);
    }
    m_face.left = x;
    m_face.top = y;
    m_face.width = kWindowWidth;
    m_face.height = kCompactHeight;

    const bool repeat = static_cast<std::int16_t>(m_prefs.readInt("Repeat", 1)) != 0;
    m_state.RepeatOn = repeat ? -1 : 0;
    setPicture(El::repeat, repeat ? Pic::reptrue : Pic::repfalse);

    const auto layout = static_cast<std::int16_t>(m_prefs.readInt("extendido", 0));
    m_state.Extended = layout != 1 ? 1 : 0;
    m_state.LastButton = 1;
    plus_Click();

    m_channel.SendCommand("close cdaudio");
    m_channel.SendCommand("open cdaudio");
    if (dev.LastResult != 0) {
        m_host.showFailure(kTitle,
                           "No se pudo inicializar el CD Audio.\n\n"
                           "Asegúrese de tener una unidad CD-ROM (y sus respectivos\n"
                           "controladores correctamente instalados), y que ninguna\n"
                           "otra aplicación esté utilizando este dispositivo.");
        return false;
    }
    m_channel.SendCommand("set cdaudio time format tmsf");
    m_channel.Get_Mode();
    m_channel.Get_NumTracks();
    m_channel.Get_Length();

    if (dev.CurMode == "playing") {
        m_state.AtStart = 0;
        m_channel.Get_Position();
        showPosition(false);
    } else if (dev.CurMode == "stopped") {
        m_state.AtStart = 1;
        m_face[El::pista].caption = std::to_string(dev.NumTracks);
        m_face[El::mins].caption = pattern00(leadingNumber(mid(dev.DiscLength, 1, 2)));
        m_face[El::secs].caption = pattern00(leadingNumber(mid(dev.DiscLength, 4, 2)));
        if (playSwitch(arguments)) {
            m_state.AtStart = 0;
            m_channel.SendCommand("play cdaudio");
        }
    } else if (dev.CurMode == "open") {
        m_state.AtStart = 1;
        for (El el : {El::pista, El::mins, El::secs})
            m_face[el].caption = "00";
    }

    m_state.OnTop = static_cast<std::int16_t>(m_prefs.readInt("TopMost", 1));
    m_menu.item("visib").checked = m_state.OnTop == 1;
    m_face.onTop = m_state.OnTop == 1;
    m_face.visible = true;
    m_host.placeWindow(m_face.onTop);

    Get_Tracks();
    m_state.DoorClosed = -1;
    m_state.helpFile = m_programDir + "/tolvane.html";
    return true;
}

void Player::shutdown()
{
    if (m_menu.item("mnuGuardarPos").checked) {
        m_prefs.writeString("X", std::to_string(m_face.left));
        m_prefs.writeString("Y", std::to_string(m_face.top));
        m_prefs.writeString("Topmost", std::to_string(m_state.OnTop));
        m_prefs.writeString("GuardarPos", "-1");
    } else {
        m_prefs.writeString("X", std::to_string(defaultLeft()));
        m_prefs.writeString("Y", "0");
        m_prefs.writeString("Topmost", "1");
        m_prefs.writeString("GuardarPos", "0");
    }
    m_prefs.writeString("extendido", std::to_string(m_state.Extended));
    m_prefs.writeString("Repeat", m_state.RepeatOn == -1 ? "1" : "0");
    m_channel.SendCommand("close cdaudio");
}

// The displays from the tmsf position in CurPos: track, minutes, seconds.
// `keepSameTrack` leaves the track display alone when it already reads so.
void Player::showPosition(bool keepSameTrack)
{
    const std::string& pos = m_channel.status().CurPos;
    const std::string track = pattern00(leadingNumber(mid(pos, 1, 2)));
    if (!keepSameTrack || track != m_face[El::pista].caption)
        m_face[El::pista].caption = track;
    m_face[El::mins].caption = pattern00(leadingNumber(mid(pos, 4, 2)));
    m_face[El::secs].caption = pattern00(leadingNumber(mid(pos, 7, 2)));
}

void Player::setButton(El el, bool enabled, Pic picture)
{
    m_face[el].enabled = enabled;
    m_face[el].picture = picture;
}

void Player::showNoDisc()
{
    setPicture(El::Ind, Pic::IndNoCD);
    for (El el : {El::pista, El::mins, El::secs})
        m_face[el].caption = "00";
    setButton(El::prev, false, Pic::prevdis);
    setButton(El::fwrd, false, Pic::nextdis);
    setButton(El::play, false, Pic::playdis);
    setButton(El::stp, false, Pic::stopdis);
    setButton(El::eject, true, Pic::ejectarr);
    setButton(El::rew, false, Pic::rewdis);
    setButton(El::ffwd, false, Pic::ffwddis);
}

void Player::refresh()
{
    const DeviceStatus& dev = m_channel.status();
    m_channel.SendCommand("set cdaudio time format tmsf");
    m_channel.Get_Mode();
    m_channel.Get_Position();
    m_channel.Get_MediaPresent();
    if (dev.MediaIn == 0) {
        showNoDisc();
        return;
    }
    m_state.DoorClosed = -1;

    const std::string& mode = dev.CurMode;
    if (mode == "playing" || mode == "paused")
        showPosition(true);

    auto setRow = [this](bool stp, bool eject, bool scrub) {
        m_face[El::stp].enabled = stp;
        m_face[El::eject].enabled = eject;
        m_face[El::rew].enabled = scrub;
        m_face[El::ffwd].enabled = scrub;
    };
    auto setNav = [this](bool on) {
        for (El el : {El::prev, El::fwrd, El::play})
            m_face[el].enabled = on;
    };
    if (mode == "paused") {
        setPicture(El::Ind, Pic::IndPause);
        setNav(true);
        setRow(true, true, true);
    } else if (mode == "playing") {
        setPicture(El::Ind, Pic::IndPlay);
        endOfDiscCheck();
        setNav(true);
        setPicture(El::play, Pic::pausearr);
        setRow(true, true, true);
    } else if (mode == "seeking") {
        setNav(false);
        setPicture(El::play, Pic::pausedis);
        setRow(false, true, false);
    } else if (mode == "stopped") {
        setNav(true);
        setPicture(El::play, Pic::playarr);
        setPicture(El::Ind, m_state.AtStart != 0 ? Pic::IndStop : Pic::IndPause);
        setRow(m_state.AtStart == 0, true, true);
    }

    // The scrub pair always shares one state, and rew's decides both pictures.
    const bool scrub = enabled(El::rew);
    setPicture(El::rew, scrub ? Pic::rewarr : Pic::rewdis);
    setPicture(El::ffwd, scrub ? Pic::ffwdarr : Pic::ffwddis);
    setPicture(El::prev, enabled(El::prev) ? Pic::prevarr : Pic::prevdis);
    setPicture(El::fwrd, enabled(El::fwrd) ? Pic::nextarr : Pic::nextdis);
    setPicture(El::stp, enabled(El::stp) ? Pic::stoparr : Pic::stopdis);
    setPicture(El::eject, enabled(El::eject) ? Pic::ejectarr : Pic::ejectdis);

    if (m_state.AtStart != 0) {
        setButton(El::rew, true, Pic::rewarr);
        setButton(El::ffwd, true, Pic::ffwdarr);
        m_channel.Get_NumTracks();
        m_channel.Get_Length();
        m_face[El::pista].caption = pattern00(dev.NumTracks);
        m_face[El::mins].caption = pattern00(leadingNumber(mid(dev.DiscLength, 1, 2)));
        m_face[El::secs].caption = pattern00(leadingNumber(mid(dev.DiscLength, 4, 2)));
    }
    m_state.TrackText = pattern00(leadingNumber(mid(dev.CurPos, 1, 2)));
}

void Player::endOfDiscCheck()
{
    const DeviceStatus& dev = m_channel.status();
    m_channel.SendCommand("set cdaudio time format milliseconds");
    m_channel.Get_Position();
    m_channel.Get_Length();
    // A failed query leaves no number to compare: skip the check this time.
    if (startsWithNumber(dev.CurPos) && startsWithNumber(dev.DiscLength)
        && leadingNumber(dev.CurPos) >= leadingNumber(dev.DiscLength) - 2000 && !m_face.timer(TimerId::Timer2).running) {
        m_state.EndTicks = 0;
        startTimer(TimerId::Timer2);
    }
    m_channel.SendCommand("set cdaudio time format tmsf");
    m_channel.Get_Position();
}

void Player::plus_Click()
{
    if (m_state.LastButton == 1)
        layoutSwitch();
}

void Player::layoutSwitch()
{
    // The window model takes height and background together; the window
    // applies them so that it never shows a background taller than itself.
    if (m_state.Extended != 0) {
        m_face.height = kCompactHeight;
        m_face.background = Pic::fondochico;
        setPicture(El::plus, Pic::plusarr);
        m_state.Extended = 0;
    } else {
        m_face.background = Pic::fondogrande;
        m_face.height = kExtendedHeight;
        setPicture(El::plus, Pic::menosarr);
        m_state.Extended = 1;
    }
    m_menu.item("extendido").checked = m_state.Extended != 0;
}

void Player::Get_Tracks()
{
    const DeviceStatus& dev = m_channel.status();
    m_channel.Get_Mode();
    m_channel.Get_NumTracks();
    auto& tracks = m_menu.tracks();
    if (!usableDisc(dev.CurMode)) {
        m_menu.item("princ").enabled = false;
        tracks[0].visible = true;
        tracks.resize(1);
        m_state.MenuTracks = 0;
    } else {
        m_menu.item("princ").enabled = true;
        const int count = std::max<int>(0, dev.NumTracks);
        for (int n = 1; n <= count; ++n) {
            if (static_cast<int>(tracks.size()) <= n)
                tracks.push_back({"pista", "", false, true, true, ""});
            MenuItem& element = tracks[static_cast<std::size_t>(n)];
            element.caption = PopupMenu::trackCaption(n);
            element.visible = true;
            element.enabled = true;
            m_state.MenuTracks = static_cast<std::int16_t>(n);
        }
        // A disc with fewer tracks than the last one must not offer the
        // tracks it does not have.
        tracks.resize(static_cast<std::size_t>(count) + 1);
        m_state.MenuTracks = static_cast<std::int16_t>(count);
        tracks[0].visible = false;
    }
    m_menu.item("mnuRepetir").checked = m_state.RepeatOn != 0;
}

void Player::onTimer(TimerId id)
{
    switch (id) {
    case TimerId::StatusUpdate:
        refresh();
        break;
    case TimerId::Timer2:
        Timer2_Tick();
        break;
    case TimerId::Timer1:
    case TimerId::Timer3:
    case TimerId::Timer4:
    case TimerId::Count:
        break;
    }
}

}  // namespace tolvane
