#pragma once

#include "common/log.h"
#include "player/face.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <array>
#include <string_view>

namespace tolvane {

// The pictures were drawn for screens of 15 twips per pixel; the face's twip
// layout lines up with them at that factor, so the window is laid out in
// these skin pixels.
inline constexpr int kTwipsPerSkinPixel = 15;

// The stored pictures, compiled into the program and each decoded when it is
// first shown: a start shows about a third of them, and decoding all of them
// would hold up the window by milliseconds. Elements show copies of these
// sources; the face model's Pic says which one.
class Skin {
public:
    // `log` hears of a picture that is missing from the program.
    explicit Skin(Log& log = silentLog()) : m_log(log) {}

    // The picture at its natural size, one image pixel per skin pixel.
    const QImage& image(Pic pic) const;

    // The glyphs of the track and time displays (see DisplayFont), black
    // where missing.
    const QImage& displayDigits() const;

    // The pixel size the layout was drawn around. A picture of another size
    // would no longer line up with the background's frames.
    static QSize designSize(Pic pic);
    static QSize displayDigitsSize();
    // Decodes one compiled-in picture by name; null when there is none of
    // that name or it does not decode.
    static QImage load(std::string_view name);
    static QImage load(Pic pic) { return load(picName(pic)); }
    // The same read by Qt's own XPM reader, which load() must match.
    static QImage loadWithQt(std::string_view name);

private:
    const QImage& decoded(std::size_t index, std::string_view name, QSize size) const;

    Log& m_log;
    // The face's pictures by Pic, then the display digits.
    mutable std::array<QImage, kPicCount + 1> m_images;  // null until first shown
};

}  // namespace tolvane
