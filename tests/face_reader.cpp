// Reads the player's face off the X server for the soak test: for each
// window id on its input, one line with the window's size and the stored
// picture each image element shows, found by its pixels ("?" when none
// matches, "-" when the layout hides the element).

#include "skin/skin.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <array>
#include <cstdio>
#include <iostream>
#include <string>

using namespace tolvane;

namespace {

int pixels(int twips)
{
    return (twips + kTwipsPerSkinPixel / 2) / kTwipsPerSkinPixel;
}

// Whether the opaque pixels of `pic` are the window's at (x, y).
bool shows(const QImage& window, const QImage& pic, int x, int y)
{
    if (x < 0 || y < 0 || x + pic.width() > window.width() || y + pic.height() > window.height())
        return false;
    for (int j = 0; j < pic.height(); ++j) {
        const auto* want = reinterpret_cast<const QRgb*>(pic.constScanLine(j));
        const auto* have = reinterpret_cast<const QRgb*>(window.constScanLine(y + j)) + x;
        for (int i = 0; i < pic.width(); ++i) {
            if (qAlpha(want[i]) == 255 && (want[i] & 0xffffff) != (have[i] & 0xffffff))
                return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    std::array<QImage, kPicCount> pics;
    for (std::size_t i = 0; i < kPicCount; ++i)
        pics[i] = Skin::load(static_cast<Pic>(i)).convertToFormat(QImage::Format_ARGB32);

    std::string line;
    while (std::getline(std::cin, line)) {
        const WId id = std::stoul(line, nullptr, 0);
        const QImage window = app.primaryScreen()->grabWindow(id).toImage().convertToFormat(QImage::Format_ARGB32);
        std::string out = std::to_string(window.width()) + "x" + std::to_string(window.height());
        for (std::size_t e = 0; e < kElCount; ++e) {
            const ElSpec& spec = elSpec(static_cast<El>(e));
            if (spec.kind == ElKind::Label)
                continue;
            std::string found = pixels(spec.top) >= window.height() ? "-" : "?";
            for (std::size_t p = 0; p < kPicCount && found == "?"; ++p) {
                if (pics[p].isNull() || pics[p].size() != Skin::designSize(static_cast<Pic>(p)) ||
                    pics[p].width() > pixels(spec.width) + 1 || pics[p].height() > pixels(spec.height) + 1)
                    continue;
                for (int dy = -1; dy <= 1 && found == "?"; ++dy) {
                    for (int dx = -1; dx <= 1 && found == "?"; ++dx) {
                        if (shows(window, pics[p], pixels(spec.left) + dx, pixels(spec.top) + dy))
                            found = picName(static_cast<Pic>(p));
                    }
                }
            }
            out += " " + std::string(spec.name) + "=" + found;
        }
        std::cout << out << std::endl;
    }
    return 0;
}
