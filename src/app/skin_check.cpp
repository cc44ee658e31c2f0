// tolvane-skin-check: run by the build. Fails when a picture that the face
// can name is missing from the compiled-in resource, does not decode, or has
// another size than the layout was drawn around, so that such a skin never
// becomes a program with blank or misplaced buttons.

#include "skin/skin.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    for (std::size_t i = 0; i < tolvane::kPicCount; ++i) {
        const auto pic = static_cast<tolvane::Pic>(i);
        const QString path = tolvane::Skin::path(pic);
        const QImage image = tolvane::Skin::load(pic);
        const QSize want = tolvane::Skin::designSize(pic);
        if (image.isNull()) {
            std::fprintf(stderr, "skin: %s is not in skin.qrc or does not decode as XPM\n", qPrintable(path));
            ++failures;
        } else if (image.size() != want) {
            std::fprintf(stderr, "skin: %s is %dx%d pixels, the layout needs %dx%d\n", qPrintable(path),
                         image.width(), image.height(), want.width(), want.height());
            ++failures;
        }
    }
    if (failures == 0)
        std::printf("skin: all %zu pictures present\n", tolvane::kPicCount);
    return failures == 0 ? 0 : 1;
}
