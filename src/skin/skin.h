#pragma once

#include "common/log.h"
#include "player/face.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <array>

namespace tolvane {

// The pictures were drawn for screens of 15 twips per pixel; the face's twip
// layout lines up with them at that factor, so the window is laid out in
// these skin pixels.
inline constexpr int kTwipsPerSkinPixel = 15;

// The stored pictures, each decoded from the compiled-in resource when it is
// first shown: a start shows about a third of them, and decoding all of them
// would hold up the window by milliseconds. Elements show copies of these
// sources; the face model's Pic says which one.
class Skin {
public:
    // `log` hears of a picture that is missing from the resource.
    explicit Skin(Log& log = silentLog()) : m_log(log) {}

    // The picture at its natural size, one image pixel per skin pixel.
    const QImage& image(Pic pic) const;

    // The resource path of a picture, ":/skin/" + its name.
    static QString path(Pic pic);
    // The pixel size the layout was drawn around. A picture of another size
    // would no longer line up with the background's frames.
    static QSize designSize(Pic pic);
    // Loads one picture straight from the resource; null when it is not
    // there or does not decode.
    static QImage load(Pic pic);

private:
    Log& m_log;
    mutable std::array<QImage, kPicCount> m_images;
    mutable std::array<bool, kPicCount> m_decoded{};
};

}  // namespace tolvane
