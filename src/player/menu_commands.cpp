#include "player/menu_commands.h"

#include "player/button_looks.h"

#include <algorithm>

namespace tolvane {

namespace {

bool usableDisc(std::optional<DriveMode> mode)
{
    if (!mode)
        return false;
    switch (*mode) {
    case DriveMode::Paused:
    case DriveMode::Playing:
    case DriveMode::Seeking:
    case DriveMode::Stopped:
        return true;
    case DriveMode::Open:
    case DriveMode::NotReady:
        return false;
    }
    return false;
}

}  // namespace

MenuCommands::MenuCommands(Channel& channel, Face& face, PopupMenu& menu, PlayerState& state, Host& host,
                           Navigation& navigation, const DiscTitleStore& titles)
    : m_channel(channel)
    , m_face(face)
    , m_menu(menu)
    , m_state(state)
    , m_host(host)
    , m_navigation(navigation)
    , m_titles(titles)
{
}

int MenuCommands::defaultLeft() const
{
    const int t = std::max(1, m_host.twipsPerPixelX());
    const TwipsRect screen = m_host.primaryScreen();
    return screen.left + (screen.width / t - 250) * t;
}

int MenuCommands::defaultTop() const
{
    return m_host.primaryScreen().top;
}

void MenuCommands::toggleLayout()
{
    setLayout(m_state.layout == Layout::Extended ? Layout::Compact : Layout::Extended);
}

void MenuCommands::setLayout(Layout layout)
{
    // The window model takes height and background together; the window
    // applies them so that it never shows a background taller than itself.
    const bool extended = layout == Layout::Extended;
    m_face.height = extended ? kExtendedHeight : kCompactHeight;
    m_face.background = extended ? Pic::fondogrande : Pic::fondochico;
    showLayoutSwitch(m_face, extended);
    m_menu[MenuItem::Extended].checked = extended;
    m_state.layout = layout;
}

void MenuCommands::setRepeat(bool on)
{
    m_state.repeat = on;
    showRepeat(m_face, on);
}

void MenuCommands::setStoredOnTop(int stored)
{
    m_oddTopMost.reset();
    if (stored != 0 && stored != 1)
        m_oddTopMost = stored;
    m_state.onTop = stored == 1;
    m_menu[MenuItem::AlwaysOnTop].checked = m_state.onTop;
    m_face.onTop = m_state.onTop;
}

int MenuCommands::storedOnTop() const
{
    return m_oddTopMost.value_or(m_state.onTop ? 1 : 0);
}

void MenuCommands::toggleAlwaysOnTop()
{
    // An odd stored number counts as on here, though startup left the
    // window in the normal band.
    const bool on = !m_state.onTop && !m_oddTopMost;
    m_oddTopMost.reset();
    m_state.onTop = on;
    m_menu[MenuItem::AlwaysOnTop].checked = on;
    m_face.onTop = on;
    m_host.placeWindow(on);
}

void MenuCommands::rebuildTrackMenu()
{
    const DeviceStatus& dev = m_channel.status();
    const std::optional<DriveMode> mode = m_channel.queryMode();
    m_channel.queryTrackCount();
    auto& tracks = m_menu.tracks();
    if (!usableDisc(mode)) {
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
            tracks[static_cast<std::size_t>(n)] = {.caption = PopupMenu::trackCaption(n), .enabled = true, .visible = true,
                                                   .toolTip = m_titles.menuToolTip(n)};
        tracks[0].visible = false;
    }
    m_menu[MenuItem::Repeat].checked = m_state.repeat;
}

void MenuCommands::run(MenuChoice choice)
{
    switch (choice.item) {
    case MenuItem::Extended:
        toggleLayout();
        break;
    case MenuItem::AlwaysOnTop:
        toggleAlwaysOnTop();
        break;
    case MenuItem::DefaultPosition:
        m_face.left = defaultLeft();
        m_face.top = defaultTop();
        break;
    case MenuItem::Repeat:
        setRepeat(!m_state.repeat);
        m_menu[MenuItem::Repeat].checked = m_state.repeat;
        break;
    case MenuItem::SavePosition:
        m_menu[MenuItem::SavePosition].checked = !m_menu[MenuItem::SavePosition].checked;
        break;
    case MenuItem::Help:
        m_host.openHelp();
        break;
    case MenuItem::Exit:
        m_host.requestClose();
        break;
    case MenuItem::PlayFromStart:
        m_navigation.playFromStart();
        break;
    case MenuItem::PlayTrack:
        if (choice.track >= 1 && choice.track <= m_menu.trackCount())
            m_navigation.playTrack(choice.track);
        break;
    case MenuItem::SeparatorBeforeRepeat:
    case MenuItem::SeparatorBeforePlay:
    case MenuItem::SeparatorBeforeSavePosition:
    case MenuItem::SeparatorBeforeHelp:
    case MenuItem::SeparatorBeforeExit:
    case MenuItem::Count:
        break;
    }
}

}  // namespace tolvane
