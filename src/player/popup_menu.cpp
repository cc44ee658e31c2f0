#include "player/popup_menu.h"

namespace tolvane {

namespace {

using I = MenuItem;

// The menu as it loads.
constexpr std::array<MenuRow, kMenuItemCount> kRows = {{
    {.item = I::Extended, .name = "extendido", .caption = "E&xtendido"},
    {.item = I::AlwaysOnTop, .name = "visib", .caption = "Siempre &Visible", .checked = true},
    {.item = I::DefaultPosition, .name = "mnuPosOrig", .caption = "Posición &Original"},
    {.item = I::SeparatorBeforeRepeat, .name = "raya2", .caption = "-"},
    {.item = I::Repeat, .name = "mnuRepetir", .caption = "&Repetir", .checked = true},
    {.item = I::SeparatorBeforePlay, .name = "raya4", .caption = "-"},
    {.item = I::PlayFromStart, .name = "princ", .caption = "Reproducir &desde el Principio"},
    {.item = I::PlayTrack, .name = "goto", .caption = "R&eproducir"},
    {.item = I::SeparatorBeforeSavePosition, .name = "raya1", .caption = "-"},
    {.item = I::SavePosition, .name = "mnuGuardarPos", .caption = "&Guardar Posición"},
    {.item = I::SeparatorBeforeHelp, .name = "raya", .caption = "-"},
    {.item = I::Help, .name = "help", .caption = "A&yuda...", .shortcutLabel = "F1"},
    {.item = I::SeparatorBeforeExit, .name = "raya3", .caption = "-"},
    {.item = I::Exit, .name = "exit", .caption = "&Salir"},
}};

constexpr bool inItemOrder()
{
    for (std::size_t i = 0; i < kRows.size(); ++i)
        if (static_cast<std::size_t>(kRows[i].item) != i)
            return false;
    return true;
}
static_assert(inItemOrder(), "the rows are indexed by their item");

}  // namespace

PopupMenu::PopupMenu()
    : m_rows(kRows)
    , m_tracks{{.caption = "Inserte un CD Audio!", .enabled = false}}
{
}

std::string PopupMenu::trackCaption(int n)
{
    return (n < 10 ? "Pista &" : "Pista ") + std::to_string(n);
}

}  // namespace tolvane
