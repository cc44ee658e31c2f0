#include "skin/skin.h"

#include <cstdio>
#include <optional>
#include <string>

namespace tolvane {

namespace {

struct StoredPicture {
    std::string_view name;
    const char* const* xpm;
};

#include "pictures.inc"

constexpr std::string_view kDisplayDigits = "display_digits";

const char* const* storedXpm(std::string_view name)
{
    for (const StoredPicture& stored : kStoredPictures)
        if (stored.name == name)
            return stored.xpm;
    return nullptr;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "c #RRGGBB" or "c None" after a colour's character.
std::optional<QRgb> xpmColour(std::string_view spec)
{
    if (spec == "c None")
        return qRgba(0, 0, 0, 0);
    if (spec.size() != 9 || spec.substr(0, 3) != "c #")
        return std::nullopt;
    unsigned rgb = 0;
    for (char c : spec.substr(3)) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        rgb = rgb << 4 | static_cast<unsigned>(d);
    }
    return 0xff000000u | rgb;
}

// The generator's XPMs: one character a pixel, colours as "#RRGGBB" or
// None. Null for anything else; the build's skin check compares every
// picture with Qt's own reading.
QImage decodeXpm(const char* const* xpm)
{
    int width = 0;
    int height = 0;
    int colours = 0;
    int perPixel = 0;
    if (std::sscanf(xpm[0], "%d %d %d %d", &width, &height, &colours, &perPixel) != 4 || perPixel != 1 ||
        width <= 0 || height <= 0 || colours <= 0 || colours > 128)
        return {};
    std::array<std::optional<QRgb>, 128> palette{};
    for (int i = 1; i <= colours; ++i) {
        const std::string_view line(xpm[i]);
        const auto key = static_cast<unsigned char>(line.empty() ? '\x80' : line[0]);
        const std::optional<QRgb> colour = line.size() > 2 && line[1] == ' ' ? xpmColour(line.substr(2)) : std::nullopt;
        if (key >= palette.size() || !colour)
            return {};
        palette[key] = colour;
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        const std::string_view row(xpm[1 + colours + y]);
        if (row.size() != static_cast<std::size_t>(width))
            return {};
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const auto key = static_cast<unsigned char>(row[static_cast<std::size_t>(x)]);
            if (key >= palette.size() || !palette[key])
                return {};
            out[x] = *palette[key];  // opaque or clear: premultiplied as it stands
        }
    }
    return image;
}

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
    // first look through the image-format plugins, and its XPM reader
    // hashes every pixel; together they cost more than the rest of the face.
    const char* const* xpm = storedXpm(name);
    return xpm ? decodeXpm(xpm) : QImage();
}

QImage Skin::loadWithQt(std::string_view name)
{
    const char* const* xpm = storedXpm(name);
    return xpm ? QImage(xpm).convertToFormat(QImage::Format_ARGB32_Premultiplied) : QImage();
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
    // Never null once decoded: a missing picture is replaced below.
    if (m_images[index].isNull()) {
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
