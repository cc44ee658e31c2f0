#include "player/popup_menu.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tolvane {

PopupMenu::PopupMenu()
    : m_items{
          {"extendido", "E&xtendido", false, true, true, ""},
          {"visib", "Siempre &Visible", true, true, true, ""},
          {"mnuPosOrig", "Posición &Original", false, true, true, ""},
          {"raya2", "-", false, true, true, ""},
          {"mnuRepetir", "&Repetir", true, true, true, ""},
          {"raya4", "-", false, true, true, ""},
          {"princ", "Reproducir &desde el Principio", false, true, true, ""},
          {"goto", "R&eproducir", false, true, true, ""},
          {"raya1", "-", false, true, true, ""},
          {"mnuGuardarPos", "&Guardar Posición", false, true, true, ""},
          {"raya", "-", false, true, true, ""},
          {"help", "A&yuda...", false, true, true, "F1"},
          {"raya3", "-", false, true, true, ""},
          {"exit", "&Salir", false, true, true, ""},
      }
    , m_tracks{{"pista", "Inserte un CD Audio!", false, false, true, ""}}
{
}

MenuItem& PopupMenu::item(std::string_view name)
{
    return const_cast<MenuItem&>(std::as_const(*this).item(name));
}

const MenuItem& PopupMenu::item(std::string_view name) const
{
    auto it = std::find_if(m_items.begin(), m_items.end(), [name](const MenuItem& i) { return i.name == name; });
    if (it == m_items.end())
        throw std::out_of_range("no menu item " + std::string(name));
    return *it;
}

std::string PopupMenu::trackCaption(int n)
{
    return (n < 10 ? "Pista &" : "Pista ") + std::to_string(n);
}

}  // namespace tolvane
