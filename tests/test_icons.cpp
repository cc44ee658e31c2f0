// The icon theme's pictures: every size is the skin's icon enlarged by a
// whole factor, each source pixel a solid square, so none is blurred.

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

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

TEST(IconSource, HasADiscOnATransparentGround)
{
    const QImage source = argb(QStringLiteral(TOLVANE_ICON_SOURCE), "XPM");
    ASSERT_FALSE(source.isNull());
    EXPECT_EQ(qAlpha(source.pixel(0, 0)), 0) << "the corner is not transparent";
    EXPECT_EQ(qAlpha(source.pixel(16, 8)), 255) << "the disc is not opaque";
}

}  // namespace
