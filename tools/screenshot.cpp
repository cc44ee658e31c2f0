// tolvane-screenshot: draws the window offscreen on a simulated twelve-track
// disc playing track 3 at 1:23 and writes DIR/tolvane-compact.png and
// DIR/tolvane-extended.png, each scaled up three times with whole pixels.
//   tolvane-screenshot [DIR]        (default: docs)

#include "device/channel.h"
#include "device/command_layer.h"
#include "drive/drive_sim.h"
#include "player/preferences.h"
#include "player/player.h"
#include "window/main_window.h"

#include <QApplication>
#include <QDir>
#include <QImage>

#include <cstdio>
#include <memory>

namespace {

// A whole number, so that with the fast, unsmoothed scaling each window pixel becomes an even 3 x
// 3 block.
constexpr int kZoom = 3;

// Reports a failed write and returns false rather than exiting, so the caller can go on to the
// next picture.
bool save(tolvane::MainWindow& window, const QString& path)
{
    const QImage shot = window.grab().toImage();
    const QImage zoomed = shot.scaled(shot.size() * kZoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!zoomed.save(path, "PNG")) {
        std::fprintf(stderr, "tolvane-screenshot: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s: %dx%d window, drawn x%d\n", qPrintable(path), shot.width(), shot.height(), kZoom);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must run before QApplication is constructed, since that is when Qt picks its platform
    // plugin. A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(dir);

    std::string why;
    auto config = tolvane::parseSimName(
        "sim:245333,180000,201000,187000,240000,198000,222000,176000,263000,205000,231000,189000", why);
    if (!config) {
        std::fprintf(stderr, "tolvane-screenshot: %s\n", why.c_str());
        return 1;
    }
    // Locals are destroyed in reverse order, so the player goes before the window, preferences and
    // channel it was built with, and the clock goes last.
    tolvane::ManualClock clock;
    tolvane::CommandLayer device(std::make_unique<tolvane::SimDrive>(*config, clock.clock()));
    tolvane::Channel channel(device);
    tolvane::NoPreferences preferences;

    tolvane::MainWindow window;
    tolvane::Player player(channel, window, preferences);
    window.attach(player);
    if (!player.startup(false))
        return 1;
    player.runMenuChoice({tolvane::MenuItem::PlayTrack, 3});
    // Milliseconds: 83,000 is 83 s, shown as 1:23. The clock is moved by hand, so no real time has
    // to pass.
    clock.advance(83'000);
    player.refresh();
    window.render();

    bool ok = save(window, dir + "/tolvane-compact.png");
    player.toggleLayout();
    window.render();
    // save() stands left of && so that the second picture is written even if the first failed.
    ok = save(window, dir + "/tolvane-extended.png") && ok;
    return ok ? 0 : 1;
}
