// The icon theme's pictures: the sizes that are whole multiples of the
// skin's icon are it in solid squares, so none is blurred; the small ones
// are it scaled down; the SVG is it pixel for pixel.

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QImage argb(const QString& path, const char* format)
{
    return QImage(path, format).convertToFormat(QImage::Format_ARGB32);
}

// Fully transparent pixels may keep any colour; only what shows counts.
bool samePixel(QRgb a, QRgb b)
{
    return (qAlpha(a) == 0 && qAlpha(b) == 0) || a == b;
}

class IconSize : public ::testing::TestWithParam<int> {};

TEST_P(IconSize, IsTheSkinIconInSolidSquares)
{
    const QImage source = argb(QStringLiteral(TOLVANE_ICON_SOURCE), "XPM");
    ASSERT_EQ(source.size(), QSize(32, 32));

    const int size = GetParam();
    const QImage icon = argb(QStringLiteral(TOLVANE_ICON_DIR "/%1x%1/apps/tolvane.png").arg(size), "PNG");
    ASSERT_FALSE(icon.isNull()) << "no " << size << " pixel icon";
    ASSERT_EQ(icon.size(), QSize(size, size));

    const int factor = size / source.width();
    int differing = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (!samePixel(icon.pixel(x, y), source.pixel(x / factor, y / factor)))
                ++differing;
    EXPECT_EQ(differing, 0) << "pixels that are not their source pixel's colour";
}

INSTANTIATE_TEST_SUITE_P(, IconSize, ::testing::Values(32, 64, 128, 256),
                         [](const auto& size) { return std::to_string(size.param); });

class SmallIconSize : public ::testing::TestWithParam<int> {};

TEST_P(SmallIconSize, IsTheSkinIconScaled)
{
    const QImage source = argb(QStringLiteral(TOLVANE_ICON_SOURCE), "XPM");
    const int size = GetParam();
    const QImage icon = argb(QStringLiteral(TOLVANE_ICON_DIR "/%1x%1/apps/tolvane.png").arg(size), "PNG");
    ASSERT_FALSE(icon.isNull()) << "no " << size << " pixel icon";
    ASSERT_EQ(icon.size(), QSize(size, size));
    // Each pixel close to the source area it stands for.
    const double f = source.width() / double(size);
    int far = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const QRgb want = source.pixel(static_cast<int>((x + 0.5) * f), static_cast<int>((y + 0.5) * f));
            const QRgb got = icon.pixel(x, y);
            if (std::abs(qAlpha(want) - qAlpha(got)) > 160)
                ++far;
        }
    EXPECT_LE(far, size) << "pixels whose coverage is far from the source's";
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "the corner is not transparent";
    EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 4)), 255) << "the disc is not opaque";
}

INSTANTIATE_TEST_SUITE_P(, SmallIconSize, ::testing::Values(16, 22, 24, 48),
                         [](const auto& size) { return std::to_string(size.param); });

TEST(ScalableIcon, DrawsEverySourcePixel)
{
    QFile file(QStringLiteral(TOLVANE_ICON_DIR "/scalable/apps/tolvane.svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no scalable icon";
    const QImage source = argb(QStringLiteral(TOLVANE_ICON_SOURCE), "XPM");
    QImage drawn(source.size(), QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    QXmlStreamReader xml(&file);
    int rects = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("svg")) {
            EXPECT_EQ(xml.attributes().value("viewBox"), QLatin1String("0 0 32 32"));
        } else if (xml.name() == QLatin1String("rect")) {
            const auto a = xml.attributes();
            QColor colour(a.value("fill").toString());
            if (a.hasAttribute("fill-opacity"))
                colour.setAlphaF(a.value("fill-opacity").toFloat());
            for (int x = a.value("x").toInt(); x < a.value("x").toInt() + a.value("width").toInt(); ++x)
                drawn.setPixel(x, a.value("y").toInt(), colour.rgba());
            ++rects;
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_GT(rects, 0);
    int differing = 0;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            if (!samePixel(drawn.pixel(x, y), source.pixel(x, y)))
                ++differing;
    EXPECT_EQ(differing, 0) << "pixels the SVG draws otherwise than the source";
}

TEST(IconSource, HasADiscOnATransparentGround)
{
    const QImage source = argb(QStringLiteral(TOLVANE_ICON_SOURCE), "XPM");
    ASSERT_FALSE(source.isNull());
    EXPECT_EQ(qAlpha(source.pixel(0, 0)), 0) << "the corner is not transparent";
    EXPECT_EQ(qAlpha(source.pixel(16, 8)), 255) << "the disc is not opaque";
}

}  // namespace
