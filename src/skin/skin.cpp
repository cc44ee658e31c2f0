#include "skin/skin.h"

#include <string>

namespace tolvane {

namespace {

struct StoredPicture {
    std::string_view name;
    const char* const* xpm;
};

#include "pictures.inc"

constexpr std::string_view kDisplayDigits = "display_digits";

}  // namespace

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

QSize Skin::displayDigitsSize()
{
    return {96, 10};
}

QImage Skin::load(std::string_view name)
{
    // Straight from the array: QImage's file and resource loading would
    // first look through the image-format plugins, which costs more than
    // decoding every picture the face shows.
    for (const StoredPicture& stored : kStoredPictures) {
        if (stored.name == name)
            return QImage(stored.xpm).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return {};
}

const QImage& Skin::image(Pic pic) const
{
    return decoded(static_cast<std::size_t>(pic), picName(pic), designSize(pic));
}

const QImage& Skin::displayDigits() const
{
    return decoded(kPicCount, kDisplayDigits, displayDigitsSize());
}

const QImage& Skin::decoded(std::size_t index, std::string_view name, QSize size) const
{
    if (!m_decoded[index]) {
        m_decoded[index] = true;
        QImage image = load(name);
        // The build checks every picture, so this only guards a broken
        // build: keep the layout's size and show black.
        if (image.isNull()) {
            m_log.message("skin picture " + std::string(name) + " is missing");
            image = QImage(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
        }
        m_images[index] = image;
    }
    return m_images[index];
}

}  // namespace tolvane
