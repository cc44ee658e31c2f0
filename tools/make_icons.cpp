// tolvane-make-icons: writes the program's icon for the desktop's icon
// theme, from the skin's 32 x 32 picture. Whole multiples of its size are
// enlarged with each source pixel a solid square, so the pixel art stays as
// crisp as it was drawn; other sizes are scaled smoothly from the nearest
// larger one, as no whole number of pixels fits them. "scalable" writes the
// same picture as SVG, one square per pixel.
//
//   tolvane-make-icons SOURCE.xpm OUTDIR SIZE|scalable...
//       writes OUTDIR/SIZExSIZE/apps/tolvane.png, OUTDIR/scalable/apps/tolvane.svg

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTextStream>

#include <charconv>
#include <cstdio>
#include <string_view>

namespace {

QImage enlarged(const QImage& source, int factor)
{
    QImage out(source.width() * factor, source.height() * factor, QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y / factor));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            to[x] = from[x / factor];
    }
    return out;
}

QImage atSize(const QImage& source, int size)
{
    if (size % source.width() == 0)
        return enlarged(source, size / source.width());
    const int factor = size / source.width() + 1;
    return enlarged(source, factor).scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Each row's runs of one colour as a rectangle; transparent pixels are left out.
bool writeSvg(const QImage& source, const QString& file)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream svg(&out);
    svg << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" "
                          "shape-rendering=\"crispEdges\">\n")
               .arg(source.width())
               .arg(source.height());
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width();) {
            const QRgb colour = source.pixel(x, y);
            int end = x + 1;
            while (end < source.width() && source.pixel(end, y) == colour)
                ++end;
            if (qAlpha(colour) > 0) {
                svg << QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"1\" fill=\"#%4\"")
                           .arg(x)
                           .arg(y)
                           .arg(end - x)
                           .arg(colour & 0xffffff, 6, 16, QLatin1Char('0'));
                if (qAlpha(colour) < 255)
                    svg << QStringLiteral(" fill-opacity=\"%1\"").arg(qAlpha(colour) / 255.0, 0, 'f', 3);
                svg << "/>\n";
            }
            x = end;
        }
    }
    svg << "</svg>\n";
    svg.flush();
    return out.error() == QFile::NoError;
}

int fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "tolvane-make-icons: %s%s\n", what, qPrintable(detail));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: tolvane-make-icons SOURCE.xpm OUTDIR SIZE|scalable...\n", stderr);
        return 2;
    }
    const QString sourcePath = QString::fromLocal8Bit(argv[1]);
    const QImage source = QImage(sourcePath, "XPM").convertToFormat(QImage::Format_ARGB32);
    if (source.isNull())
        return fail("cannot read ", sourcePath);
    if (source.width() != source.height())
        return fail("the icon is not square: ", sourcePath);

    const QDir out(QString::fromLocal8Bit(argv[2]));
    for (int i = 3; i < argc; ++i) {
        const std::string_view text = argv[i];
        if (text == "scalable") {
            if (!out.mkpath(QStringLiteral("scalable/apps")))
                return fail("cannot create ", out.filePath(QStringLiteral("scalable/apps")));
            const QString file = out.filePath(QStringLiteral("scalable/apps/tolvane.svg"));
            if (!writeSvg(source, file))
                return fail("cannot write ", file);
            continue;
        }
        int size = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
        if (ec != std::errc() || end != text.data() + text.size() || size <= 0 || size > 1024)
            return fail("a size is a number of pixels up to 1024 or \"scalable\", not ", QString::fromLocal8Bit(argv[i]));

        const QString dir = QStringLiteral("%1x%1/apps").arg(size);
        if (!out.mkpath(dir))
            return fail("cannot create ", out.filePath(dir));
        const QString file = out.filePath(dir + QStringLiteral("/tolvane.png"));
        if (!atSize(source, size).save(file, "PNG"))
            return fail("cannot write ", file);
    }
    return 0;
}
