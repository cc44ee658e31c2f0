#include "player/player.h"

#include "device/errors.h"
#include "device/position_text.h"

namespace tolvane {

namespace {

constexpr const char* kTitle = "Tolvane";

}  // namespace

Player::Player(Channel& channel, Host& host, Preferences& preferences, SwitchableDevice* drives)
    : m_channel(channel)
    , m_drives(drives)
    , m_host(host)
    , m_prefs(preferences)
    , m_endOfDisc(channel, m_face, m_state)
    , m_refresh(channel, m_face, m_state, m_endOfDisc, m_titles)
    , m_navigation(channel, m_face, m_state, m_refresh)
    , m_menuCommands(channel, m_face, m_menu, m_state, host, m_navigation, m_titles)
    , m_transport(channel, m_state, m_refresh, m_menuCommands, m_endOfDisc)
    , m_positioning(channel, m_state, m_refresh, m_navigation)
    , m_scrub(channel, m_face, m_state, m_refresh, m_positioning)
    , m_trackEntry(channel, m_face, m_state, m_refresh)
    , m_pointer(m_face, m_state)
    , m_keyboard(channel, m_state, m_transport, m_navigation, m_trackEntry, m_scrub)
{
}

std::int32_t Player::readSetting(const SettingKey& key, std::int32_t fallback)
{
    return tolvane::readSetting(m_prefs, key, fallback);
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

    m_menuCommands.setRepeat(readSetting(kRepeatKey) != 0);
    m_menuCommands.setLayout(readSetting(kLayoutKey) == 1 ? Layout::Extended : Layout::Compact);
    m_state.lastButton = MouseButton::Left;

    m_channel.send("close cdaudio");
    m_channel.send("open cdaudio");
    if (dev.lastResult != 0) {
        m_host.showFailure(kTitle,
                           "No se pudo inicializar el CD Audio.\n\n"
                           "Asegúrese de tener una unidad CD-ROM (y sus respectivos\n"
                           "controladores correctamente instalados), y que ninguna\n"
                           "otra aplicación esté utilizando este dispositivo.",
                           m_channel.whyOpenFailed());
        return false;
    }
    m_channel.send("set cdaudio time format tmsf");
    const std::optional<DriveMode> mode = m_channel.queryMode();
    m_channel.queryTrackCount();
    m_channel.queryLength();

    switch (mode.value_or(DriveMode::NotReady)) {
    case DriveMode::Playing:
        m_state.parkedAtStart = false;
        m_channel.queryPosition();
        showPosition(m_face, dev.position, false);
        break;
    case DriveMode::Stopped: {
        m_state.parkedAtStart = true;
        // The count without a leading zero: the first refresh writes "09".
        m_face[El::Track].caption = std::to_string(dev.trackCount);
        const Msf length = parseMsf(dev.length).value_or(Msf{});
        m_face[El::Minutes].caption = twoDigitText(length.minutes);
        m_face[El::Seconds].caption = twoDigitText(length.seconds);
        if (playWhenStopped) {
            m_state.parkedAtStart = false;
            m_channel.send("play cdaudio");
        }
        break;
    }
    case DriveMode::Open:
        m_state.parkedAtStart = true;
        for (El el : {El::Track, El::Minutes, El::Seconds})
            m_face[el].caption = "00";
        break;
    case DriveMode::Paused:
    case DriveMode::Seeking:
    case DriveMode::NotReady:
        break;
    }

    m_menuCommands.setStoredOnTop(readSetting(kOnTopKey));
    m_face.visible = true;
    m_host.placeWindow(m_face.onTop);

    rebuildTrackMenu();
    m_state.doorClosed = true;
    return true;
}

DriveSwitch Player::playDrive(std::string_view name)
{
    if (!m_drives)
        return {false, "this player plays one drive only"};
    std::unique_ptr<CommandLayer> next = m_drives->make(name);
    Channel trial(*next);
    trial.send("open cdaudio");
    if (const int code = trial.status().lastResult; code != 0)
        return {false, next->openFailure().empty() ? std::string(resultCodeText(code)) : next->openFailure()};

    m_channel.send("close cdaudio");
    m_drives->replace(std::move(next));
    m_channel.send("open cdaudio");
    m_channel.send("set cdaudio time format tmsf");
    // What was known of the old disc is dropped before the next refresh.
    m_refresh.forgetDisc();
    stop();
    play();
    rebuildTrackMenu();
    return {true, {}};
}

void Player::shutdown()
{
    auto write = [this](const SettingKey& key, auto value) { m_prefs.writeString(key.written, std::to_string(value)); };
    if (m_menu[MenuItem::SavePosition].checked) {
        write(kLeftKey, m_face.left);
        write(kTopKey, m_face.top);
        write(kOnTopKey, m_menuCommands.storedOnTop());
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

void Player::onTimer(TimerId id)
{
    switch (id) {
    case TimerId::StatusRefresh:
        m_refresh.run();
        break;
    case TimerId::EndOfDisc:
        endOfDiscTick();
        break;
    case TimerId::TrackEntry:
        m_trackEntry.timeUp();
        break;
    case TimerId::ScrubForward:
    case TimerId::ScrubBack:
        m_scrub.tick(id);
        break;
    case TimerId::Count:
        break;
    }
}

void Player::pointerPress(El el, MouseButton button, double x, double y)
{
    if (m_pointer.press(el, button, x, y) == Pointer::Action::ScrubPress) {
        // A pending typed entry is given up, so no scrub command ever names
        // its "3-" as a track.
        m_trackEntry.giveUp();
        m_scrub.press(el);
    }
}

void Player::pointerRelease(El el, MouseButton button, double, double)
{
    const bool holding = (el == El::Rewind || el == El::FastForward) && m_scrub.holding(el);
    if (m_pointer.release(el, button, holding) == Pointer::Action::ScrubRelease)
        m_scrub.release(el);
}

void Player::pointerClick(El el)
{
    switch (m_pointer.click(el)) {
    case Pointer::Action::LeftClick:
        runLeftClick(el);
        break;
    case Pointer::Action::OpenMenu:
        openMenu();
        break;
    case Pointer::Action::None:
    case Pointer::Action::ScrubPress:
    case Pointer::Action::ScrubRelease:
        break;
    }
}

void Player::pressButton(El el)
{
    if (m_face[el].enabled || !m_face[el].usable) {
        const double x = elSpec(el).width / 2.0, y = elSpec(el).height / 2.0;  // twips
        pointerPress(el, MouseButton::Left, x, y);
        pointerRelease(el, MouseButton::Left, x, y);
        pointerClick(el);
        return;
    }
    // Greyed only while the drive seeks: the command runs as its key runs
    // it, past the pointer's rule that a greyed button takes no event.
    m_state.lastButton = MouseButton::Left;
    if (el == El::Rewind || el == El::FastForward) {
        m_trackEntry.giveUp();
        m_scrub.press(el);
        m_scrub.release(el);
    } else {
        runLeftClick(el);
    }
}

void Player::openMenu()
{
    rebuildTrackMenu();
    // The menu has closed when the choice comes back; only then does it run.
    if (const std::optional<MenuChoice> choice = m_host.chooseFromMenu(m_menu))
        runMenuChoice(*choice);
}

void Player::runMenuChoice(MenuChoice choice)
{
    const bool repeat = m_state.repeat;
    m_menuCommands.run(choice);
    if (m_state.repeat != repeat)
        m_refresh.repeatChanged();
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
    case El::Repeat:
        m_menuCommands.setRepeat(!m_state.repeat);
        m_refresh.repeatChanged();
        break;
    case El::Minimize: m_host.minimize(); break;
    case El::Close: m_host.requestClose(); break;
    default: break;  // scrub buttons act on press and release; passive areas do nothing
    }
}

}  // namespace tolvane
