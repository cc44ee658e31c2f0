#include "skin/skin.h"

#include <string>

// The resource lives in a static library: its registration has to be pulled
// in by name, and the macro only works outside any namespace.
static void initSkinResource()
{
    Q_INIT_RESOURCE(skin);
}

namespace tolvane {

QString Skin::path(Pic pic)
{
    const std::string_view name = picName(pic);
    return QStringLiteral(":/skin/") + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QSize Skin::designSize(Pic pic)
{
    switch (pic) {
    case Pic::restarr:
    case Pic::restab:
    case Pic::quitarr:
    case Pic::quitab:
        return {16, 14};
    case Pic::IndNoCD:
    case Pic::IndStop:
    case Pic::IndPause:
    case Pic::IndPlay:
        return {16, 11};
    case Pic::fondochico:
        return {183, 23};
    case Pic::fondogrande:
        return {183, 43};
    case Pic::cdicon:
        return {32, 32};
    case Pic::Count:
        return {};
    default:
        return {18, 14};
    }
}

QImage Skin::load(Pic pic)
{
    initSkinResource();
    return QImage(path(pic), "XPM").convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

const QImage& Skin::image(Pic pic) const
{
    const auto i = static_cast<std::size_t>(pic);
    if (!m_decoded[i]) {
        m_decoded[i] = true;
        QImage image = load(pic);
        // The build checks every picture, so this only guards a broken
        // install: keep the layout's size and show black.
        if (image.isNull()) {
            m_log.message("skin picture " + std::string(picName(pic)) + " is missing");
            image = QImage(designSize(pic), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
        }
        m_images[i] = image;
    }
    return m_images[i];
}

}  // namespace tolvane
