// tolvane-skin-check: run by the build. Fails when a picture that the face
// can name is missing from the compiled-in pictures, does not decode (or
// not as Qt's own XPM reader does), or has another size than the layout was
// drawn around, so that such a skin never
// becomes a program with blank or misplaced buttons.

#include "skin/skin.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

namespace {

int check(std::string_view name, QSize want)
{
    const std::string shown(name);
    const QImage image = tolvane::Skin::load(name);
    if (image.isNull()) {
        std::fprintf(stderr, "skin: %s is not compiled in or does not decode as XPM\n", shown.c_str());
        return 1;
    }
    if (image != tolvane::Skin::loadWithQt(name)) {
        std::fprintf(stderr, "skin: %s reads otherwise than Qt's XPM reader reads it\n", shown.c_str());
        return 1;
    }
    if (image.size() != want) {
        std::fprintf(stderr, "skin: %s is %dx%d pixels, the layout needs %dx%d\n", shown.c_str(), image.width(),
                     image.height(), want.width(), want.height());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    for (std::size_t i = 0; i < tolvane::kPicCount; ++i) {
        const auto pic = static_cast<tolvane::Pic>(i);
        failures += check(tolvane::picName(pic), tolvane::Skin::designSize(pic));
    }
    failures += check("display_digits", tolvane::Skin::displayDigitsSize());
    if (failures == 0)
        std::printf("skin: all %zu pictures present\n", tolvane::kPicCount + 1);
    return failures == 0 ? 0 : 1;
}
