#pragma once

#include "player/face.h"

#include <QImage>
#include <QSize>

#include <array>
#include <string_view>

namespace tolvane {

// The track and time displays' own face: digits, "-" and ":" drawn from the
// skin's display_digits strip, in the size of the window font. The displays
// show nothing else, so the face is painted without the system's font
// machinery, whose start-up costs more than the rest of the window's; a
// text with any other character is left to a real font (covers()).
class DisplayFont {
public:
    // `strip` holds one cell per character of kChars, kCell pixels wide.
    explicit DisplayFont(const QImage& strip);

    static constexpr std::string_view kChars = "0123456789-:";
    static constexpr int kCell = 8;

    bool covers(std::string_view text) const;
    // The text on a transparent picture of `size`, placed as a one-line label
    // with that alignment places it: by the glyphs' advances, top-aligned.
    QImage draw(std::string_view text, QSize size, Align align) const;

private:
    struct Glyph {
        QImage ink;   // the whole cell
        int advance = 0;
    };
    const Glyph* glyph(char c) const;

    std::array<Glyph, kChars.size()> m_glyphs;
};

}  // namespace tolvane
