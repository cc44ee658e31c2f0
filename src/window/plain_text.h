#pragma once

#include <QString>

#include <string_view>

namespace tolvane {

// Text from outside the program (a disc's CD-TEXT, a sheet, a service's
// answer) as the window's and the menu's tooltips show it: exactly as it was typed.
// A tooltip that looks like HTML is taken by Qt as HTML, drawn with its
// tags and its pictures loaded from any path it names, so such a text is
// escaped into rich text that reads as the plain one; any other text is
// handed on as it is, since Qt shows it plainly.
QString plainToolTip(std::string_view text);

}  // namespace tolvane
