/*
 * Cuts a strip picture into fixed-width glyph cells once, at construction, then composes short
 * texts by painting those cells side by side. glyph() finds a character's cell by its position in
 * kChars. covers() and draw() both go through it, so a text that covers() accepts is drawn whole,
 * while draw() skips characters without a cell.
 */
#include "skin/display_font.h"

#include <QPainter>

namespace tolvane {

DisplayFont::DisplayFont(const QImage& strip)
{
    for (std::size_t i = 0; i < m_glyphs.size(); ++i) {
        Glyph& g = m_glyphs[i];
        g.ink = strip.copy(static_cast<int>(i) * kCell, 0, kCell, strip.height());
        // Ink starts at the cell's second column; a glyph advances by its
        // ink and one pixel of space on either side, as the font did.
        int last = -1;
        for (int x = 0; x < g.ink.width(); ++x)
            for (int y = 0; y < g.ink.height(); ++y)
                if (qAlpha(g.ink.pixel(x, y)) != 0)
                    last = x;
        // With ink up to column 5, last is 5 and the advance 7; a cell without ink advances by the
        // whole 8.
        g.advance = last < 0 ? kCell : last + 2;
    }
}

const DisplayFont::Glyph* DisplayFont::glyph(char c) const
{
    const auto at = kChars.find(c);
    return at == std::string_view::npos ? nullptr : &m_glyphs[at];
}

bool DisplayFont::covers(std::string_view text) const
{
    for (char c : text)
        if (!glyph(c))
            return false;
    return true;
}

QImage DisplayFont::draw(std::string_view text, QSize size, Align align) const
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    int width = 0;
    for (char c : text)
        if (const Glyph* g = glyph(c))
            width += g->advance;
    int x = 0;
    switch (align) {
    case Align::Left: break;
    // A text wider than the picture makes x negative, so centring cuts both ends and right
    // alignment cuts the left.
    case Align::Center: x = (size.width() - width) / 2; break;
    case Align::Right: x = size.width() - width; break;
    }
    QPainter p(&out);
    for (char c : text) {
        if (const Glyph* g = glyph(c)) {
            p.drawImage(x, 0, g->ink);
            x += g->advance;
        }
    }
    return out;
}

}  // namespace tolvane
