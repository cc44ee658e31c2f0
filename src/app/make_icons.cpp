// tolvane-make-icons: writes the program's icon as PNG files for the
// desktop's icon theme, from the skin's 32 x 32 picture. Larger sizes are
// whole multiples, each source pixel a solid square, so the pixel art stays
// as crisp as it was drawn.
//
//   tolvane-make-icons SOURCE.xpm OUTDIR SIZE...   writes OUTDIR/SIZExSIZE/apps/tolvane.png

#include <QDir>
#include <QImage>
#include <QString>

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

int fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "tolvane-make-icons: %s%s\n", what, qPrintable(detail));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: tolvane-make-icons SOURCE.xpm OUTDIR SIZE...\n", stderr);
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
        int size = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
        if (ec != std::errc() || end != text.data() + text.size() || size <= 0 || size % source.width() != 0)
            return fail("a size must be a whole multiple of the source's width, not ", QString::fromLocal8Bit(argv[i]));

        const QString dir = QStringLiteral("%1x%1/apps").arg(size);
        if (!out.mkpath(dir))
            return fail("cannot create ", out.filePath(dir));
        const QString file = out.filePath(dir + QStringLiteral("/tolvane.png"));
        if (!enlarged(source, size / source.width()).save(file, "PNG"))
            return fail("cannot write ", file);
    }
    return 0;
}
