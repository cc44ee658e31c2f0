#include "player/player.h"

#include "player/reply_fields.h"

#include <algorithm>

namespace tolvane {

namespace {

constexpr const char* kTitle = "Tolvane";

bool usableDisc(std::string_view mode)
{
    return mode == "paused" || mode == "playing" || mode == "seeking" || mode == "stopped";
}

// The settings file's flags are 16-bit numbers: a stored value counts by its
// low 16 bits, read as signed. Positions keep all their bits.
int low16Bits(std::int32_t stored)
{
    const int low = static_cast<int>(static_cast<std::uint32_t>(stored) & 0xffffu);
    return low >= 0x8000 ? low - 0x10000 : low;
}

}  // namespace

std::string twoDigits(long long n)
{
    std::string s = std::to_string(n < 0 ? -n : n);
    if (s.size() < 2)
        s.insert(0, 1, '0');
    return n < 0 ? "-" + s : s;
}

Player::Player(Channel& channel, Host& host, Preferences& preferences)
    : m_channel(channel)
    , m_host(host)
    , m_prefs(preferences)
{
}

int Player::defaultLeft() const
{
    const int t = std::max(1, m_host.twipsPerPixelX());
    const TwipsRect screen = m_host.primaryScreen();
    return screen.left + (screen.width / t - 250) * t;
}

int Player::defaultTop() const
{
    return m_host.primaryScreen().top;
}

std::int32_t Player::readSetting(const SettingKey& key, std::int32_t fallback)
{
    const std::int32_t stored = m_prefs.readInt(key.read, fallback);
    return key.position ? stored : low16Bits(stored);
}

bool Player::startup(bool playWhenStopped)
{
    const DeviceStatus& dev = m_channel.status();

    const bool savePosition = readSetting(kSavePositionKey) != 0;
    m_menu[MenuItem::SavePosition].checked = savePosition;
    m_face.left = defaultLeft();
    m_face.top = defaultTop();
    m_face.width = kWindowWidth;
    m_face.height = kCompactHeight;
    if (savePosition) {
        const int left = readSetting(kLeftKey, defaultLeft());
        const int top = readSetting(kTopKey);
        // A borderless window off every screen (a monitor unplugged since)
        // could not be reached to drag it back.
        if (m_host.onAScreen({left, top, kWindowWidth, kCompactHeight})) {
            m_face.left = left;
            m_face.top = top;
        }
    }

    setRepeat(readSetting(kRepeatKey) != 0);
    setLayout(readSetting(kLayoutKey) == 1 ? Layout::Extended : Layout::Compact);
    m_state.lastButton = MouseButton::Left;

    m_channel.send("close cdaudio");
    m_channel.send("open cdaudio");
    if (dev.lastResult != 0) {
        m_host.showFailure(kTitle,
                           "No se pudo inicializar el CD Audio.\n\n"
                           "Asegúrese de tener una unidad CD-ROM (y sus respectivos\n"
                           "controladores correctamente instalados), y que ninguna\n"
                           "otra aplicación esté utilizando este dispositivo.");
        return false;
    }
    m_channel.send("set cdaudio time format tmsf");
    m_channel.queryMode();
    m_channel.queryTrackCount();
    m_channel.queryLength();

    if (dev.mode == "playing") {
        m_state.parkedAtStart = false;
        m_channel.queryPosition();
        showPosition(false);
    } else if (dev.mode == "stopped") {
        m_state.parkedAtStart = true;
        // The count without a leading zero: the first refresh writes "09".
        m_face[El::Track].caption = std::to_string(dev.trackCount);
        m_face[El::Minutes].caption = twoDigits(lengthMinutes(dev.length));
        m_face[El::Seconds].caption = twoDigits(lengthSeconds(dev.length));
        if (playWhenStopped) {
            m_state.parkedAtStart = false;
            m_channel.send("play cdaudio");
        }
    } else if (dev.mode == "open") {
        m_state.parkedAtStart = true;
        for (El el : {El::Track, El::Minutes, El::Seconds})
            m_face[el].caption = "00";
    }

    const int topMost = readSetting(kOnTopKey);
    if (topMost != 0 && topMost != 1)
        m_oddTopMost = topMost;
    m_state.onTop = topMost == 1;
    m_menu[MenuItem::AlwaysOnTop].checked = m_state.onTop;
    m_face.onTop = m_state.onTop;
    m_face.visible = true;
    m_host.placeWindow(m_face.onTop);

    rebuildTrackMenu();
    m_state.doorClosed = true;
    return true;
}

void Player::shutdown()
{
    auto write = [this](const SettingKey& key, auto value) { m_prefs.writeString(key.written, std::to_string(value)); };
    if (m_menu[MenuItem::SavePosition].checked) {
        write(kLeftKey, m_face.left);
        write(kTopKey, m_face.top);
        write(kOnTopKey, m_oddTopMost.value_or(m_state.onTop ? 1 : 0));
        write(kSavePositionKey, -1);
    } else {
        write(kLeftKey, defaultLeft());
        write(kTopKey, defaultTop());
        write(kOnTopKey, 1);
        write(kSavePositionKey, 0);
    }
    write(kLayoutKey, m_state.layout == Layout::Extended ? 1 : 0);
    write(kRepeatKey, m_state.repeat ? 1 : 0);
    // A failed save has told the user through the store's log; the old file stands.
    m_prefs.save();
    m_channel.send("close cdaudio");
}

// The displays from the tmsf position: track, minutes, seconds.
// `keepSameTrack` leaves the track display alone when it already reads so.
void Player::showPosition(bool keepSameTrack)
{
    const std::string& pos = m_channel.status().position;
    const std::string track = twoDigits(positionTrack(pos));
    if (!keepSameTrack || track != m_face[El::Track].caption)
        m_face[El::Track].caption = track;
    m_face[El::Minutes].caption = twoDigits(positionMinutes(pos));
    m_face[El::Seconds].caption = twoDigits(positionSeconds(pos));
}

void Player::setButton(El el, bool enabled, Pic picture)
{
    m_face[el].enabled = enabled;
    m_face[el].picture = picture;
}

void Player::showNoDisc()
{
    forgetTrack();
    setPicture(El::Indicator, Pic::IndNoCD);
    for (El el : {El::Track, El::Minutes, El::Seconds})
        m_face[el].caption = "00";
    setButton(El::Previous, false, Pic::prevdis);
    setButton(El::Next, false, Pic::nextdis);
    setButton(El::Play, false, Pic::playdis);
    setButton(El::Stop, false, Pic::stopdis);
    setButton(El::Eject, true, Pic::ejectarr);
    setButton(El::Rewind, false, Pic::rewdis);
    setButton(El::FastForward, false, Pic::ffwddis);
}

void Player::refresh()
{
    const DeviceStatus& dev = m_channel.status();
    m_channel.send("set cdaudio time format tmsf");
    m_channel.queryMode();
    m_channel.queryPosition();
    m_channel.queryMediaPresent();
    const std::string& mode = dev.mode;
    m_face.setTimerInterval(TimerId::StatusRefresh, mode == "seeking" ? kRefreshWhileSeekingMs : kRefreshMs);
    if (!dev.mediaPresent) {
        showNoDisc();
        return;
    }
    m_state.doorClosed = true;

    if (mode == "playing" || mode == "paused")
        showPosition(true);

    auto setRow = [this](bool stop, bool eject, bool scrub) {
        m_face[El::Stop].enabled = stop;
        m_face[El::Eject].enabled = eject;
        m_face[El::Rewind].enabled = scrub;
        m_face[El::FastForward].enabled = scrub;
    };
    auto setNav = [this](bool on) {
        for (El el : {El::Previous, El::Next, El::Play})
            m_face[el].enabled = on;
    };
    if (mode == "paused") {
        setPicture(El::Indicator, Pic::IndPause);
        setNav(true);
        setRow(true, true, true);
    } else if (mode == "playing") {
        setPicture(El::Indicator, Pic::IndPlay);
        endOfDiscCheck();
        setNav(true);
        setPicture(El::Play, Pic::pausearr);
        setRow(true, true, true);
    } else if (mode == "seeking") {
        setNav(false);
        setPicture(El::Play, Pic::pausedis);
        setRow(false, true, false);
    } else if (mode == "stopped") {
        setNav(true);
        setPicture(El::Play, Pic::playarr);
        setPicture(El::Indicator, m_state.parkedAtStart ? Pic::IndStop : Pic::IndPause);
        setRow(!m_state.parkedAtStart, true, true);
    }

    // The scrub pair always shares one state, and rewind's decides both pictures.
    const bool scrub = enabled(El::Rewind);
    setPicture(El::Rewind, scrub ? Pic::rewarr : Pic::rewdis);
    setPicture(El::FastForward, scrub ? Pic::ffwdarr : Pic::ffwddis);
    setPicture(El::Previous, enabled(El::Previous) ? Pic::prevarr : Pic::prevdis);
    setPicture(El::Next, enabled(El::Next) ? Pic::nextarr : Pic::nextdis);
    setPicture(El::Stop, enabled(El::Stop) ? Pic::stoparr : Pic::stopdis);
    setPicture(El::Eject, enabled(El::Eject) ? Pic::ejectarr : Pic::ejectdis);

    if (m_state.parkedAtStart) {
        setButton(El::Rewind, true, Pic::rewarr);
        setButton(El::FastForward, true, Pic::ffwdarr);
        m_channel.queryTrackCount();
        m_channel.queryLength();
        m_face[El::Track].caption = twoDigits(dev.trackCount);
        m_face[El::Minutes].caption = twoDigits(lengthMinutes(dev.length));
        m_face[El::Seconds].caption = twoDigits(lengthSeconds(dev.length));
    }
    m_state.trackText = twoDigits(positionTrack(dev.position));
    followTrack();
}

void Player::endOfDiscCheck()
{
    const DeviceStatus& dev = m_channel.status();
    m_channel.send("set cdaudio time format milliseconds");
    m_channel.queryPosition();
    m_channel.queryLength();
    // Positions count from the disc's absolute start, the length from where
    // track 1 starts: after the lead-in, and after any hidden audio before
    // it. The audio ends that far after track 1's start.
    const std::string firstTrack = m_channel.query("status cdaudio position track 1", 25);
    // A failed query leaves no number to compare: skip the check this time.
    if (hasNumber(dev.position) && hasNumber(dev.length) && hasNumber(firstTrack)
        && leadingNumber(dev.position) >= leadingNumber(firstTrack) + leadingNumber(dev.length) - 2000
        && !m_face.timer(TimerId::EndOfDisc).running) {
        m_state.endOfDiscTicks = 0;
        startTimer(TimerId::EndOfDisc);
    }
    m_channel.send("set cdaudio time format tmsf");
    m_channel.queryPosition();
}

void Player::toggleLayout()
{
    setLayout(m_state.layout == Layout::Extended ? Layout::Compact : Layout::Extended);
}

void Player::setLayout(Layout layout)
{
    // The window model takes height and background together; the window
    // applies them so that it never shows a background taller than itself.
    const bool extended = layout == Layout::Extended;
    m_face.height = extended ? kExtendedHeight : kCompactHeight;
    m_face.background = extended ? Pic::fondogrande : Pic::fondochico;
    setPicture(El::LayoutSwitch, extended ? Pic::menosarr : Pic::plusarr);
    m_menu[MenuItem::Extended].checked = extended;
    m_state.layout = layout;
}

void Player::rebuildTrackMenu()
{
    const DeviceStatus& dev = m_channel.status();
    m_channel.queryMode();
    m_channel.queryTrackCount();
    auto& tracks = m_menu.tracks();
    if (!usableDisc(dev.mode)) {
        m_menu[MenuItem::PlayFromStart].enabled = false;
        tracks[0].visible = true;
        tracks.resize(1);
    } else {
        m_menu[MenuItem::PlayFromStart].enabled = true;
        // A disc with fewer tracks than the last one must not offer the
        // tracks it does not have.
        const int count = std::max(0, dev.trackCount);
        tracks.resize(static_cast<std::size_t>(count) + 1);
        for (int n = 1; n <= count; ++n)
            tracks[static_cast<std::size_t>(n)] = {.caption = PopupMenu::trackCaption(n), .enabled = true, .visible = true};
        tracks[0].visible = false;
    }
    m_menu[MenuItem::Repeat].checked = m_state.repeat;
}

void Player::onTimer(TimerId id)
{
    switch (id) {
    case TimerId::StatusRefresh:
        refresh();
        break;
    case TimerId::EndOfDisc:
        endOfDiscTick();
        break;
    case TimerId::TrackEntry:
        commitTrackEntry();
        stopTimer(TimerId::TrackEntry);
        break;
    case TimerId::ScrubForward:
        fastForwardTick();
        break;
    case TimerId::ScrubBack:
        rewindTick();
        break;
    case TimerId::Count:
        break;
    }
}

}  // namespace tolvane
