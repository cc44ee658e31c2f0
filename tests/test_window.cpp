// The Qt window, offscreen, on a real player over the simulated drive: what
// it draws from the face model, the popup menu it builds from the menu
// model, the pointer events it hands to the player, its timers, and the
// platform services it offers the player.

#include "map_preferences.h"
#include "sim_fixture.h"

#include "device/channel.h"
#include "player/player.h"
#include "player/volume.h"
#include "settings/ini_settings.h"
#include "help/help_window.h"
#include "captured_log.h"
#include "window/main_window.h"
#include "window/popup_view.h"
#include "skin/display_font.h"
#include "skin/skin.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QProperty>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace tolvane::test {

namespace {

// Twelve tracks give both one-digit and two-digit numbers, which the track display, the menu's
// access keys and the typed track entry treat differently.
constexpr const char* kTwelveTracks =
    "sim:245333,180000,201000,187000,240000,198000,222000,176000,263000,205000,231000,189000";
// A drive description without track lengths stands for an empty drive.
constexpr const char* kNoDisc = "sim:";

// Handles the events that are pending now and returns. Paints and calls the window has put off
// until its current call is over run here, so a test that checks their effect settles first, and
// one that checks they were put off looks before it settles.
void settle()
{
    QCoreApplication::processEvents();
}

// A window on a player on a fresh simulated drive.
struct WindowRig {
    explicit WindowRig(const std::string& disc, StoredSettings stored = {})
        : dev(disc, false)
        , settings(std::move(stored))
    {
        // Done in the constructor's body because every member, the player included, exists by
        // then.
        window.attach(player);
    }

    // Startup, then the status refresh that the first tick runs.
    void start()
    {
        // A fatal assertion leaves this function, not the test that called it. The test goes on
        // with a player that has not started, and its later checks run too.
        ASSERT_TRUE(player.startup(false));
        player.refresh();
        window.render();
        settle();
    }

    // Grabbing draws the widget into an image without a visible screen. The image is in device
    // pixels, which equal skin pixels while the scale is 1.
    QImage shot() { return window.grab().toImage(); }

    // The order of these members matters. The channel needs the device's layer, and the player
    // needs the channel, the window and the settings, so the player comes last and is destroyed
    // first, while what it refers to still exists.
    SimDevice dev;
    Channel channel{*dev.layer};
    MapPreferences settings;
    MainWindow window;
    Player player{channel, window, settings};
};

// An element's box in skin pixels: the twip layout at 15 twips per pixel.
QRect box(El el)
{
    const ElSpec& s = elSpec(el);
    // Rounds the edges, not the width: a right edge is computed from left + width, so elements
    // that touch in twips also touch in pixels. 1544 twips, for example, is 102.93 pixels and
    // becomes 103.
    auto px = [](int twips) { return static_cast<int>(std::lround(twips / 15.0)); };
    // A QRect made from two points includes both, so the far edge is one pixel less than the
    // rounded sum.
    return QRect(QPoint(px(s.left), px(s.top)), QPoint(px(s.left + s.width) - 1, px(s.top + s.height) - 1));
}

QPoint centre(El el)
{
    return box(el).center();
}

bool isGreen(QRgb c)
{
    // The mask drops the alpha byte, so the colour is compared whether or not the image carries
    // transparency.
    return (c & 0xffffff) == 0x00ff00;
}

bool isBlack(QRgb c)
{
    return (c & 0xffffff) == 0;
}

// The inside of the sunken track frame (pixels 102..122 x 5..17).
QImage trackDigits(const QImage& shot)
{
    // Both corners are included, which gives 19 x 11 pixels without any of the frame around them.
    return shot.copy(QRect(QPoint(103, 6), QPoint(121, 16)));
}

// Answers the popup menus that open while it runs: sends its keys one at a
// time to the topmost popup, then closes whatever is still open.
class MenuDriver {
public:
    // `whileOpen` runs once, when the first popup is seen, before any key.
    explicit MenuDriver(std::deque<int> keys = {}, std::function<void()> whileOpen = {})
        : m_keys(std::move(keys))
        , m_whileOpen(std::move(whileOpen))
    {
        // The menu runs an event loop of its own inside the click, so the test's next line is not
        // reached until the menu has closed. A zero interval makes the timer fire within that
        // loop, which is how the keys get there. The driver therefore has to exist before the
        // click.
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Looked up again at each tick: once a key has opened a submenu, that submenu is the
            // active popup and takes the next key.
            QWidget* popup = QApplication::activePopupWidget();
            if (!popup)
                return;
            // `opened` is still false on the first sight of a popup, which limits the callback to
            // one run.
            if (!opened && m_whileOpen)
                m_whileOpen();
            opened = true;
            // The keys are used up and a popup is still there, so no key closed it. Closing it
            // here lets the click return, and leftOpen tells the test that it was not closed by a
            // choice.
            if (m_keys.empty()) {
                leftOpen = true;
                popup->close();
                return;
            }
            const int key = m_keys.front();
            // Taken off the queue before it is sent, so a tick that runs while the key is being
            // handled finds the next key and not the same one.
            m_keys.pop_front();
            QTest::keyClick(popup, static_cast<Qt::Key>(key));
        });
        m_timer.start();
    }

    bool opened = false;
    bool leftOpen = false;  // closed by the driver, not by a choice

private:
    std::deque<int> m_keys;
    std::function<void()> m_whileOpen;
    QTimer m_timer;
};

}  // namespace

// Drawing -------------------------------------------------------------------

TEST(WindowDrawing, SizeAndGreenDigitsInBothLayouts)
{
    struct Case {
        std::int32_t storedLayout;
        QSize size;
    };
    for (const Case& c : {Case{0, {183, 23}}, Case{1, {183, 43}}}) {
        SCOPED_TRACE(c.storedLayout);
        // The stored layout is read during startup, so it has to be in the settings before
        // start().
        WindowRig rig(kTwelveTracks, {{"extendido", c.storedLayout}});
        rig.start();
        EXPECT_EQ(rig.window.size(), c.size);
        const QImage shot = rig.shot();
        // Fatal, because the pixel reads below are laid out for this exact size.
        ASSERT_EQ(shot.size(), c.size);

        // A stopped disc at its start shows its track count, "12".
        ASSERT_EQ(rig.player.face()[El::Track].caption, "12");
        int green = 0;
        int black = 0;
        const QImage digits = trackDigits(shot);
        for (int y = 0; y < digits.height(); ++y) {
            for (int x = 0; x < digits.width(); ++x) {
                const QRgb colour = digits.pixel(x, y);
                EXPECT_TRUE(isGreen(colour) || isBlack(colour)) << x << "," << y << " " << std::hex << colour;
                green += isGreen(colour);
                black += isBlack(colour);
            }
        }
        // The digits area has 209 pixels. At least 20 lit ones show that something was drawn, and
        // more black than green shows that it was digits and not a filled block.
        EXPECT_GE(green, 20);
        EXPECT_GT(black, green);
    }
}

TEST(WindowDrawing, LabelsAlignAsLaidOut)
{
    WindowRig rig(kTwelveTracks, {{"extendido", 1}});
    rig.start();
    // A reference to the player's own face, so the captions set below change the model directly.
    // The window shows them after the next render(), and no refresh may come in between, as it
    // would write the real captions again.
    Face& face = rig.player.face();
    // Single digits leave room enough to tell the alignments apart.
    face[El::Track].caption = "7";
    face[El::Minutes].caption = "1";
    face[El::Seconds].caption = "5";
    rig.window.render();
    const QImage shot = rig.shot();
    // Columns of each label's box that hold green, as gaps to its edges.
    auto gaps = [&](El el) {
        const QRect b = box(el);
        int first = -1;
        int last = -1;
        for (int x = b.left(); x <= b.right(); ++x)
            for (int y = b.top(); y <= b.bottom(); ++y)
                if (isGreen(shot.pixel(x, y))) {
                    first = first < 0 ? x : first;
                    last = x;
                }
        return std::pair{first - b.left(), b.right() - last};
    };
    const auto [pistaLeft, pistaRight] = gaps(El::Track);
    // One column of difference is allowed because an odd remainder cannot be halved: 13 free
    // columns split into 6 and 7.
    EXPECT_LE(std::abs(pistaLeft - pistaRight), 1) << "centred";
    const auto [minsLeft, minsRight] = gaps(El::Minutes);
    EXPECT_LE(minsRight, 2) << "right-aligned";
    // The free space has to lie clearly on the other side, otherwise a caption that fills its box
    // would pass as aligned to both edges.
    EXPECT_GT(minsLeft, minsRight + 2);
    const auto [secsLeft, secsRight] = gaps(El::Seconds);
    EXPECT_LE(secsLeft, 1) << "left-aligned";
    EXPECT_GT(secsRight, secsLeft + 2);
    const auto [colonLeft, colonRight] = gaps(El::Colon);
    EXPECT_LE(colonLeft, 1) << "left-aligned";
    EXPECT_GE(colonRight, 0);
}

TEST(WindowDrawing, TrackDisplayShowsItsCaption)
{
    WindowRig rig(kTwelveTracks);
    rig.start();
    std::map<std::string, QImage> drawn;
    // "12" comes twice with an empty caption before the second, so its second drawing starts from
    // a cleared display and must still match the first.
    for (const char* caption : {"12", "07", "88", "", "12"}) {
        rig.player.face()[El::Track].caption = caption;
        rig.window.render();
        const QImage digits = trackDigits(rig.shot());
        // emplace keeps the first image for a caption. `fresh` is false for the second "12", whose
        // image is then compared with the stored one.
        auto [it, fresh] = drawn.emplace(caption, digits);
        if (!fresh) {
            EXPECT_EQ(digits, it->second) << "the same caption drew differently";
        }
    }
    EXPECT_EQ(drawn.size(), 4u);
    // Compares each unordered pair once: four captions make six pairs.
    for (auto a = drawn.begin(); a != drawn.end(); ++a)
        for (auto b = std::next(a); b != drawn.end(); ++b)
            EXPECT_NE(a->second, b->second) << a->first << " and " << b->first << " look the same";
    int lit = 0;
    const QImage& empty = drawn[""];
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x)
            lit += isGreen(empty.pixel(x, y));
    EXPECT_EQ(lit, 0);
}

TEST(WindowDrawing, ACaptionBeyondTheDisplayFontStillShows)
{
    // The displays' glyphs cover digits, "-" and ":"; any other caption is
    // drawn in a real font rather than left blank.
    WindowRig rig(kTwelveTracks);
    rig.start();
    std::map<std::string, QImage> drawn;
    for (const char* caption : {"", "7-", "A", "7?"}) {
        rig.player.face()[El::Track].caption = caption;
        rig.window.render();
        drawn[caption] = trackDigits(rig.shot());
    }
    for (const char* caption : {"7-", "A", "7?"}) {
        SCOPED_TRACE(caption);
        EXPECT_NE(drawn[caption], drawn[""]);
    }
    // Both are drawn by the fallback font. If they looked alike, it would be showing a fixed mark
    // and not the caption.
    EXPECT_NE(drawn["A"], drawn["7?"]);
}

TEST(DisplayFont, EveryGlyphIsItsOwnPureGreenInk)
{
    const DisplayFont font(Skin().displayDigits());
    const QSize size(20, 12);
    std::map<QRgb, int> colours;
    std::vector<QImage> drawn;
    for (char c : DisplayFont::kChars) {
        SCOPED_TRACE(std::string(1, c));
        const std::string text(1, c);
        ASSERT_TRUE(font.covers(text));
        const QImage glyph = font.draw(text, size, Align::Left);
        int ink = 0;
        for (int y = 0; y < glyph.height(); ++y)
            for (int x = 0; x < glyph.width(); ++x) {
                // Counts colours with their alpha. Soft edges would add entries with partial alpha
                // or another green, and the check for a single colour after the loop would fail.
                const QRgb px = glyph.pixel(x, y);
                ++colours[px];
                ink += qAlpha(px) != 0;
            }
        EXPECT_GE(ink, 4);
        for (const QImage& other : drawn)
            EXPECT_NE(glyph, other);
        drawn.push_back(glyph);
    }
    // The transparent background is removed first, so that what remains in the map is ink.
    colours.erase(qRgba(0, 0, 0, 0));
    EXPECT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours.begin()->first, qRgb(0, 255, 0));
    // One uncovered character is enough to reject a text, as the dot in "1.2" shows. The last
    // entry is the two UTF-8 bytes of "ñ".
    for (const char* text : {"A", " ", "1.2", "\xc3\xb1"})
        EXPECT_FALSE(font.covers(text)) << text;
    // An empty caption has no character to reject, so it stays with the display font and is drawn
    // as nothing.
    EXPECT_TRUE(font.covers(""));
}

TEST(WindowDrawing, ElementsShowTheirSourcePictures)
{
    WindowRig rig(kTwelveTracks, {{"extendido", 1}});
    rig.start();
    rig.player.runMenuChoice({MenuItem::PlayTrack, 3});
    // Playing changes the pictures of the play button and the indicator, so the comparison covers
    // more than the pictures of a parked disc.
    rig.player.refresh();
    rig.window.render();
    // The button is pressed and not released, so the grab catches the pressed picture of El::Next.
    QTest::mousePress(&rig.window, Qt::LeftButton, {}, centre(El::Next));
    settle();

    const QImage shot = rig.shot();
    int checked = 0;
    for (std::size_t i = 0; i < kElCount; ++i) {
        const El el = static_cast<El>(i);
        const Pic pic = rig.player.face()[el].picture;
        // Labels show a caption and have no picture to compare.
        if (elSpec(el).kind == ElKind::Label)
            continue;
        SCOPED_TRACE(std::string(elSpec(el).name) + " " + std::string(picName(pic)));
        // shownPicture() is what the window says it shows. The pixel count below checks the
        // drawing itself against the skin's file, at the element's place.
        EXPECT_EQ(rig.window.shownPicture(el), pic);
        const QImage source = Skin::load(pic);
        ASSERT_FALSE(source.isNull());
        const QPoint at = box(el).topLeft();
        int differ = 0;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                differ += shot.pixel(at.x() + x, at.y() + y) != source.pixel(x, y);
        EXPECT_EQ(differ, 0);
        ++checked;
    }
    // Guards against a loop that skips too much: twelve elements have a picture.
    EXPECT_EQ(checked, 12);
    EXPECT_EQ(rig.window.shownPicture(El::Next), Pic::nextab);
    EXPECT_EQ(rig.window.shownPicture(El::Play), Pic::pausearr);
    EXPECT_EQ(rig.window.shownPicture(El::Indicator), Pic::IndPlay);
}

TEST(WindowDrawing, AFaceRedrawnPieceByPieceIsTheFaceDrawnWhole)
{
    // Playing in the extended layout the displays are redrawn every second
    // from captions drawn before; a window that draws the same face from
    // nothing must show the same pixels, the second minute included.
    WindowRig rig(kTwelveTracks, {{"extendido", 1}});
    rig.start();
    rig.player.play();
    rig.window.render();
    // Seventy-five seconds carry the display over the minute, so the minutes caption has to change
    // as well, to "01".
    for (int second = 1; second <= 75; ++second) {
        rig.dev.clock.advance(1000);
        rig.player.refresh();
        rig.window.render();
        if (second % 5 != 0)
            continue;
        // Attached to the same player, this window reads the same face but has drawn nothing
        // before. The comparison runs at 5, 10 and so on up to 75, fifteen times. A difference
        // would mean that the long-lived window left old pixels behind or reused a wrong caption
        // image.
        MainWindow fresh;
        fresh.attach(rig.player);
        fresh.render();
        ASSERT_EQ(rig.window.faceImage(), fresh.faceImage())
            << "at " << rig.player.face()[El::Minutes].caption << ":" << rig.player.face()[El::Seconds].caption;
    }
    EXPECT_EQ(rig.player.face()[El::Minutes].caption, "01");
}

TEST(WindowDrawing, RepaintsOnlyWhatChanged)
{
    struct PaintLog : QObject {
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Notes the region and returns false, so the event still reaches the window and is
            // painted as usual.
            if (event->type() == QEvent::Paint)
                regions.push_back(static_cast<QPaintEvent*>(event)->region());
            return false;
        }
        std::vector<QRegion> regions;
    };
    struct Step {
        const char* what;
        std::function<void(Face&)> change;
        std::optional<QRect> repainted;  // nothing: no repaint at all
    };
    // The steps build on each other, since changes stay on the face. The fourth greys El::Next,
    // which has no effect on the pixels by itself, and the check after the loop relies on that
    // state.
    const std::vector<Step> steps = {
        {"nothing changed", [](Face&) {}, std::nullopt},
        {"the track caption", [](Face& f) { f[El::Track].caption = "05"; }, box(El::Track)},
        {"a button's picture", [](Face& f) { f[El::Previous].picture = Pic::prevab; }, box(El::Previous)},
        {"only the enabled state", [](Face& f) { f[El::Next].enabled = false; }, std::nullopt},
        {"the lower row, below the compact edge", [](Face& f) { f[El::Indicator].picture = Pic::IndNoCD; }, std::nullopt},
    };

    WindowRig rig(kTwelveTracks);
    rig.start();
    PaintLog log;
    // Installed after start(), so the first full paint is not in the log. The log is declared
    // after the rig and destroyed before it; Qt drops a destroyed filter from the window by
    // itself.
    rig.window.installEventFilter(&log);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        log.regions.clear();
        step.change(rig.player.face());
        rig.window.render();
        settle();
        if (!step.repainted) {
            EXPECT_TRUE(log.regions.empty());
        } else {
            // One paint event, whose bounds are just the changed element: a wider rectangle would
            // mean that the window repaints more than it has to.
            ASSERT_EQ(log.regions.size(), 1u);
            EXPECT_EQ(log.regions[0].boundingRect(), *step.repainted);
        }
    }
    // El::Count is the answer for "no element here", so the press would go to the background.
    EXPECT_EQ(rig.window.elementAt(centre(El::Next)), El::Count) << "a disabled button is not there";
}

// Run as well with QT_SCALE_FACTOR 1.5 and 2 (see CMakeLists.txt).
TEST(WindowScale, PixelArtInWholeDevicePixels)
{
    WindowRig rig(kTwelveTracks, {{"extendido", 1}});
    rig.start();
    const double ratio = rig.window.devicePixelRatioF();
    // The scale is rounded down to whole pixels: a ratio of 1.5 gives 1 and a ratio of 2 gives 2.
    // The small addition keeps a ratio stored as 1.9999 from falling to 1.
    const int k = std::max(1, static_cast<int>(std::floor(ratio + 1e-3)));
    ASSERT_EQ(rig.window.pixelScale(), k);
    const QImage shot = rig.shot();
    const QSize face(183 * k, 43 * k);
    // The window holds the face and at most part of one logical pixel more.
    EXPECT_GE(shot.width(), face.width());
    EXPECT_GE(shot.height(), face.height());
    // A window is sized in logical pixels and may have to cover a little more than the face. At a
    // ratio of 1.5 the face is 43 device pixels high, or 28.67 logical ones; 29 logical pixels
    // cover it and come to 43.5.
    EXPECT_LT(shot.width(), face.width() + std::ceil(ratio) + 1);
    EXPECT_LT(shot.height(), face.height() + std::ceil(ratio) + 1);
    if (ratio == 1.0) {
        EXPECT_EQ(shot.size(), QSize(183, 43));
    }

    // Every skin pixel is one flat k x k square: nothing is resampled.
    int blurred = 0;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            blurred += shot.pixel(x, y) != shot.pixel(x - x % k, y - y % k);
    EXPECT_EQ(blurred, 0);

    // And the squares are the skin's pixels: the frame above the buttons,
    // and every picture in its place.
    auto sample = [&](int x, int y) { return shot.pixel(x * k, y * k); };
    const QImage background = Skin::load(Pic::fondogrande);
    int wrong = 0;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 183; ++x)
            wrong += sample(x, y) != background.pixel(x, y);
    for (El el : {El::Previous, El::Next, El::Play, El::Stop, El::Eject, El::LayoutSwitch, El::Minimize, El::Close, El::Rewind,
                  El::FastForward, El::Indicator, El::Repeat}) {
        const QImage pic = Skin::load(rig.player.face()[el].picture);
        const QPoint at = box(el).topLeft();
        for (int y = 0; y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x)
                wrong += sample(at.x() + x, at.y() + y) != pic.pixel(x, y);
    }
    EXPECT_EQ(wrong, 0);
}

// Popup menu ----------------------------------------------------------------

TEST(WindowMenu, BuiltFromTheModel)
{
    struct Entry {
        QString text;  // "-" for a separator
        bool checked;
        bool enabled;
        bool visible;
        std::optional<MenuChoice> choice;
        QKeySequence accessKey;
    };
    // Builds an entry for a plain command, whose track number is 0. `key` is what Qt derives from
    // the "&" in the text, as an Alt combination.
    auto item = [](const char* text, MenuItem choice, const char* key, bool checked = false, bool enabled = true) {
        return Entry{QString::fromUtf8(text), checked, enabled, true, MenuChoice{choice, 0},
                     QKeySequence(QString::fromLatin1(key))};
    };
    const Entry separator{QStringLiteral("-"), false, true, true, std::nullopt, {}};
    // The disc makes a difference to one top-level entry: playing from the start is greyed without
    // one. The track submenu itself stays enabled, because it then holds the request for a disc.
    auto topLevel = [&](bool disc) {
        return std::vector<Entry>{
            item("E&xtendido", MenuItem::Extended, "Alt+X"),
            item("Siempre &Visible", MenuItem::AlwaysOnTop, "Alt+V", true),
            item("Posición &Original", MenuItem::DefaultPosition, "Alt+O"),
            separator,
            item("&Repetir", MenuItem::Repeat, "Alt+R", true),
            separator,
            item("Reproducir &desde el Principio", MenuItem::PlayFromStart, "Alt+D", false, disc),
            Entry{QStringLiteral("R&eproducir"), false, true, true, std::nullopt, QKeySequence(QStringLiteral("Alt+E"))},
            separator,
            item("&Guardar Posición", MenuItem::SavePosition, "Alt+G"),
            separator,
            item("A&yuda...\tF1", MenuItem::Help, "Alt+Y"),
            separator,
            item("&Salir", MenuItem::Exit, "Alt+S"),
        };
    };
    auto track = [](int n, bool visible, bool enabled, const char* text, const char* key) {
        return Entry{QString::fromUtf8(text), false, enabled, visible, MenuChoice{MenuItem::PlayTrack, n},
                     QKeySequence(QString::fromLatin1(key))};
    };
    // The request for a disc is an item in both cases. With a disc it is hidden and comes before
    // track 1, so the item at index n is track n.
    std::vector<Entry> twelve = {track(0, false, false, "Inserte un CD Audio!", "")};
    for (int n = 1; n <= 12; ++n) {
        // Tracks 1 to 9 can be chosen by their digit. From 10 on there is no access key, since a
        // single key could not tell 10 from 1.
        const std::string text = "Pista " + std::string(n < 10 ? "&" : "") + std::to_string(n);
        const std::string key = n < 10 ? "Alt+" + std::to_string(n) : "";
        twelve.push_back(track(n, true, true, text.c_str(), key.c_str()));
    }

    struct Case {
        const char* disc;
        std::vector<Entry> items;
        std::vector<Entry> tracks;
    };
    const std::vector<Case> cases = {
        {kTwelveTracks, topLevel(true), twelve},
        {kNoDisc, topLevel(false), {track(0, true, false, "Inserte un CD Audio!", "")}},
    };
    auto compare = [](const QList<QAction*>& actions, const std::vector<Entry>& want) {
        // Fatal inside the lambda, which keeps the loop from reading past the end of the actions.
        // The caller still goes on with its next check.
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(want.size()));
        for (std::size_t i = 0; i < want.size(); ++i) {
            const QAction* a = actions[static_cast<qsizetype>(i)];
            const Entry& w = want[i];
            SCOPED_TRACE(w.text.toStdString());
            EXPECT_EQ(a->isSeparator(), w.text == "-");
            if (!a->isSeparator()) {
                EXPECT_EQ(a->text(), w.text);
            }
            EXPECT_EQ(a->isChecked(), w.checked);
            EXPECT_EQ(a->isEnabled(), w.enabled);
            EXPECT_EQ(a->isVisible(), w.visible);
            // A separator and the entry that opens the submenu carry no choice, so the lookup has
            // to give an empty optional for them and not a default command.
            EXPECT_EQ(menuChoice(a), w.choice);
            EXPECT_EQ(QKeySequence::mnemonic(a->text()), w.accessKey);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disc);
        WindowRig rig(c.disc);
        rig.start();
        const auto menu = buildPopupMenu(rig.player.menu());
        compare(menu->actions(), c.items);
        // Counting the separators, the entry at index 7 is the one that opens the track submenu.
        const QMenu* tracks = menu->actions()[7]->menu();
        ASSERT_NE(tracks, nullptr);
        compare(tracks->actions(), c.tracks);
        // The shortcut text is only shown: no key is bound to the menu.
        for (const QAction* a : menu->actions())
            EXPECT_TRUE(a->shortcut().isEmpty());
    }
}

TEST(WindowMenu, TrackItemsShowTheirTitlesAsToolTips)
{
    WindowRig rig(kTwelveTracks);
    rig.start();
    rig.player.setDiscTitles({"Álbum", "Banda", {{"Primera", "Banda"}, {"", ""}, {"Tercera", "Invitada"}}, ""});
    const auto menu = buildPopupMenu(rig.player.menu());
    const QMenu* tracks = menu->actions()[7]->menu();
    ASSERT_NE(tracks, nullptr);
    EXPECT_TRUE(tracks->toolTipsVisible());
    const QList<QAction*> items = tracks->actions();
    // The hidden request for a disc plus twelve tracks, which is what makes items[n] the item of
    // track n.
    ASSERT_EQ(items.size(), 13);
    EXPECT_EQ(items[1]->text(), QStringLiteral("Pista &1"));
    EXPECT_EQ(items[1]->toolTip(), QStringLiteral("Primera"));
    // The performer is added when it differs from the disc's. "Invitada" does; "Banda" on track 1
    // is the disc's own and is left out.
    EXPECT_EQ(items[3]->toolTip(), QStringLiteral("Tercera \u2014 Invitada"));
    // Without a title the toolkit's own tooltip, the caption, stays.
    EXPECT_EQ(items[2]->toolTip(), QStringLiteral("Pista 2"));
}

TEST(WindowMenu, ChoiceRunsThePlayerCommand)
{
    struct Case {
        const char* what;
        std::deque<int> keys;
        bool repeat;
        Pic repeatPicture;
        std::string track;
    };
    const std::vector<Case> cases = {
        {"repeat by its access key", {Qt::Key_R}, false, Pic::repfalse, "12"},
        {"a track from the submenu", {Qt::Key_E, Qt::Key_3}, true, Pic::reptrue, "03"},
        {"escape chooses nothing", {Qt::Key_Escape}, true, Pic::reptrue, "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowRig rig(kTwelveTracks);
        rig.start();
        // Created before the click, which does not return until the menu has closed.
        MenuDriver driver(c.keys);
        QTest::mouseClick(&rig.window, Qt::RightButton, {}, centre(El::Track));
        settle();
        EXPECT_TRUE(driver.opened);
        EXPECT_FALSE(driver.leftOpen) << "the menu did not close on its keys";
        // Repeat is on by default, so choosing its item once turns it off. The other two cases
        // must leave it alone.
        EXPECT_EQ(rig.player.state().repeat, c.repeat);
        EXPECT_EQ(rig.window.shownPicture(El::Repeat), c.repeatPicture);
        EXPECT_EQ(rig.player.face()[El::Track].caption, c.track);
    }
}

// Pointer -------------------------------------------------------------------

TEST(WindowPointer, EventsReachThePlayer)
{
    enum Kind { Press, Move, Release };
    // The steps run in order on a fresh window, and positions are relative to the window as it
    // stands at that step. After a drag has moved the window, a pointer that rests on the screen
    // is back at its first local position.
    struct Step {
        Kind kind;
        Qt::MouseButton button;
        QPoint at;  // window pixels
    };
    struct Case {
        const char* what;
        bool extended;
        std::vector<Step> steps;
        // The button the player recorded last. A right click on minimize leaves it at None, while
        // a middle click is recorded although it does nothing else.
        MouseButton lastButton;
        // A pixel is 15 twips. A press at (110, 10) on the track display, whose corner is at (103,
        // 5), anchors at (105, 75); one at (2, 2) on the background anchors at (30, 30). Buttons
        // leave the anchor at 0.
        QPoint anchor;  // DragX, DragY: twips in the pressed element
        std::vector<std::pair<El, Pic>> shows;
        QPoint moved;  // window position change, twips
        // The face's height in twips: 340 is the compact layout, 23 pixels on screen, and 640 the
        // extended one, 43 pixels.
        int height;    // twips
        bool menu;
    };
    const QPoint bg(2, 2);  // the frame, outside every element
    const QPoint rewAt = centre(El::Rewind);
    const std::vector<Case> cases = {
        {"left click on plus: pressed, released, then the layout switch",
         false, {{Press, Qt::LeftButton, centre(El::LayoutSwitch)}, {Release, Qt::LeftButton, centre(El::LayoutSwitch)}},
         MouseButton::Left, {0, 0}, {{El::LayoutSwitch, Pic::menosarr}}, {0, 0}, 640, false},
        {"left press on a button shows its pressed picture",
         false, {{Press, Qt::LeftButton, centre(El::Next)}},
         MouseButton::Left, {0, 0}, {{El::Next, Pic::nextab}}, {0, 0}, 340, false},
        {"release away from the pressed button: released there, no click",
         false, {{Press, Qt::LeftButton, centre(El::LayoutSwitch)}, {Move, Qt::NoButton, centre(El::Track)},
                 {Release, Qt::LeftButton, centre(El::Track)}},
         MouseButton::Left, {0, 0}, {{El::LayoutSwitch, Pic::plusarr}}, {0, 0}, 340, false},
        {"the track display anchors in its own twips",
         false, {{Press, Qt::LeftButton, {110, 10}}},
         MouseButton::Left, {(110 - 103) * 15, (10 - 5) * 15}, {}, {0, 0}, 340, false},
        {"the background anchors in window twips",
         false, {{Press, Qt::LeftButton, bg}},
         MouseButton::Left, {30, 30}, {}, {0, 0}, 340, false},
        {"middle click on a passive area records its own code and does nothing",
         false, {{Press, Qt::MiddleButton, {110, 10}}, {Release, Qt::MiddleButton, {110, 10}}},
         MouseButton::Middle, {0, 0}, {}, {0, 0}, 340, false},
        {"right click on minimize does nothing",
         false, {{Press, Qt::RightButton, centre(El::Minimize)}, {Release, Qt::RightButton, centre(El::Minimize)}},
         MouseButton::None, {0, 0}, {{El::Minimize, Pic::restarr}}, {0, 0}, 340, false},
        {"right click on a button opens the menu",
         false, {{Press, Qt::RightButton, centre(El::Next)}, {Release, Qt::RightButton, centre(El::Next)}},
         MouseButton::Right, {0, 0}, {{El::Next, Pic::nextarr}}, {0, 0}, 340, true},
        {"a disabled button is not there: the background takes the press",
         false, {{Press, Qt::LeftButton, centre(El::Stop)}},
         MouseButton::Left, centre(El::Stop) * 15, {{El::Stop, Pic::stopdis}}, {0, 0}, 340, false},
        {"dragging the background moves the window with the pointer",
         false, {{Press, Qt::LeftButton, bg}, {Move, Qt::NoButton, bg + QPoint(10, 5)},
                 {Move, Qt::NoButton, bg}, {Release, Qt::LeftButton, bg}},
         MouseButton::Left, {30, 30}, {}, {150, 75}, 340, false},
        {"dragging from a button does not",
         false, {{Press, Qt::LeftButton, centre(El::Next)}, {Move, Qt::NoButton, centre(El::Next) + QPoint(10, 5)}},
         MouseButton::Left, {0, 0}, {{El::Next, Pic::nextab}}, {0, 0}, 340, false},
        {"compact: the lower row lies outside the window",
         false, {{Press, Qt::LeftButton, rewAt}},
         MouseButton::Left, rewAt * 15, {{El::Rewind, Pic::rewarr}}, {0, 0}, 340, false},
        {"extended: the lower row takes the press",
         true, {{Press, Qt::LeftButton, rewAt}},
         MouseButton::Left, {0, 0}, {{El::Rewind, Pic::rewab}}, {0, 0}, 640, false},
        {"where the colon overlaps the seconds, the seconds lie above",
         true, {{Press, Qt::LeftButton, {105, 30}}},
         MouseButton::Left, {0, (30 - 24) * 15}, {}, {0, 0}, 640, false},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowRig rig(kTwelveTracks, {{"extendido", c.extended ? 1 : 0}});
        rig.start();
        // One case presses the stop button and expects the background to take it, which holds as
        // long as the parked disc keeps it greyed.
        ASSERT_FALSE(rig.player.face()[El::Stop].enabled);
        const QPoint before(rig.player.face().left, rig.player.face().top);
        const QPoint placed = rig.window.pos();
        // Without keys this closes a menu as soon as it opens, so a right click cannot block the
        // test, and `opened` records that there was one.
        MenuDriver menus;
        for (const Step& s : c.steps) {
            switch (s.kind) {
            case Press: QTest::mousePress(&rig.window, s.button, {}, s.at); break;
            case Move: QTest::mouseMove(&rig.window, s.at); break;
            case Release: QTest::mouseRelease(&rig.window, s.button, {}, s.at); break;
            }
            // Lets a move of the window take effect before the next step, whose position is
            // relative to the window.
            settle();
        }
        const PlayerState& st = rig.player.state();
        const Face& face = rig.player.face();
        EXPECT_EQ(st.lastButton, c.lastButton);
        EXPECT_EQ(QPoint(rig.player.pointer().dragX(), rig.player.pointer().dragY()), c.anchor);
        for (const auto& [el, pic] : c.shows)
            EXPECT_EQ(face[el].picture, pic) << elSpec(el).name;
        const QPoint moved = QPoint(face.left, face.top) - before;
        EXPECT_EQ(moved, c.moved);
        // The face keeps its place in twips and the window in pixels, so a move of (150, 75) on
        // the face has to be (10, 5) on screen.
        EXPECT_EQ(rig.window.pos() - placed, moved / 15);
        EXPECT_EQ(face.height, c.height);
        EXPECT_EQ(menus.opened, c.menu);
    }
}

TEST(WindowPointer, DragFollowsThePointerWhenPositionReportsLag)
{
    // While the window moves, the platform may report pointer positions
    // relative to where the window stood a move ago; the screen position
    // is what the drag must follow.
    WindowRig rig(kTwelveTracks);
    rig.start();
    const QPoint origin = rig.window.pos();
    auto send = [&](QEvent::Type type, QPoint local, QPoint screen, Qt::MouseButtons held) {
        // The event is built by hand so that its local and screen positions can disagree. A move
        // names no button of its own; the held ones are passed separately.
        QMouseEvent event(type, QPointF(local), QPointF(local), QPointF(screen),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&rig.window, &event);
    };
    struct Step {
        QEvent::Type type;
        QPoint screen;  // from the window's first place
        QPoint moved;   // pixels, right after the step
    };
    const std::vector<Step> steps = {
        {QEvent::MouseButtonPress, {2, 2}, {0, 0}},
        {QEvent::MouseMove, {12, 7}, {10, 5}},
        {QEvent::MouseMove, {17, 7}, {15, 5}},
        {QEvent::MouseMove, {17, 12}, {15, 10}},
        {QEvent::MouseButtonRelease, {17, 12}, {15, 10}},
    };
    QPoint stale = origin;  // where the window stood a step ago
    for (const Step& s : steps) {
        SCOPED_TRACE(s.moved.x());
        const QPoint screen = origin + s.screen;
        const Qt::MouseButtons held = s.type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        // Read before the event is sent, so the next step computes its local position from a place
        // the window may have left since. The third step, for instance, reports (17, 7) locally
        // although the window has already moved by (10, 5) and the true position is (7, 2). A drag
        // that trusted the local position would jump.
        const QPoint now = rig.window.pos();
        send(s.type, screen - stale, screen, held);
        stale = now;
        EXPECT_EQ(rig.window.pos() - origin, s.moved);
    }
    EXPECT_EQ(QPoint(rig.player.face().left, rig.player.face().top) / 15, origin + QPoint(15, 10));
}

// Timers --------------------------------------------------------------------

TEST(WindowTimers, FollowTheFace)
{
    WindowRig rig(kTwelveTracks);
    rig.start();
    // The window's timers are found by their object names, so a renamed timer shows up as a null
    // pointer.
    auto timer = [&](const char* name) { return rig.window.findChild<QTimer*>(QLatin1String(name)); };
    ASSERT_NE(timer("statusRefresh"), nullptr);
    EXPECT_TRUE(timer("statusRefresh")->isActive());
    EXPECT_EQ(timer("statusRefresh")->interval(), 1000);
    for (const char* name : {"trackEntry", "endOfDisc", "scrubForward", "scrubBack"})
        EXPECT_FALSE(timer(name)->isActive()) << name;

    // Every start or stop of a QTimer notifies its "active" property, a
    // restart included; a render that changes nothing must not restart.
    struct Step {
        // What the face asks for is on this side, what the QTimer does with it on the other. An
        // interval of 0 counts as not running: the QTimer stays stopped and keeps its old 500. A
        // new interval on a running timer has to restart it, while asking for the same one again
        // must not.
        TimerState want;
        bool active;
        int interval;
        bool touched;
    };
    const std::vector<Step> steps = {
        {{250, true}, true, 250, true},
        {{250, true}, true, 250, false},
        {{500, true}, true, 500, true},
        {{500, false}, false, 500, true},
        {{0, true}, false, 500, false},
    };
    QTimer* t3 = timer("scrubForward");
    int notified = 0;
    // The returned handle keeps the callback registered, so it has to stay in scope for as long as
    // notifications are counted.
    const auto watch = t3->bindableActive().onValueChanged([&] { ++notified; });
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.want.interval) + (s.want.running ? " running" : " stopped"));
        notified = 0;
        rig.player.face().timer(TimerId::ScrubForward) = s.want;
        rig.window.render();
        EXPECT_EQ(t3->isActive(), s.active);
        EXPECT_EQ(t3->interval(), s.interval);
        EXPECT_EQ(notified > 0, s.touched);
    }
    // Stopped and started again within one handler: the render sees it
    // running as before, yet the countdown begins anew. Started while
    // running, it goes on.
    Face& face = rig.player.face();
    // Brings the timer back to running after the last step stopped it, so that both passes below
    // begin from a running one.
    face.timer(TimerId::ScrubForward) = {250, true};
    rig.window.render();
    for (bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "stopped and started" : "started again");
        notified = 0;
        if (stopFirst)
            face.stopTimer(TimerId::ScrubForward);
        // By the time of the render the face says "running, 250" in both passes, the same as
        // before. The restart in the first pass therefore cannot be found by comparing interval
        // and state; the stop in between has to leave a trace of its own on the face.
        face.startTimer(TimerId::ScrubForward);
        rig.window.render();
        EXPECT_TRUE(t3->isActive());
        EXPECT_EQ(notified > 0, stopFirst);
    }

    int statusNotified = 0;
    const auto watchStatus =
        timer("statusRefresh")->bindableActive().onValueChanged([&] { ++statusNotified; });
    // Pointer moves and renders come far more often than once a second. If they restarted the
    // timer, its second would begin again and again and the display would stand still while the
    // pointer moves.
    QTest::mouseMove(&rig.window, {50, 10});
    rig.window.render();
    EXPECT_EQ(statusNotified, 0) << "the once-a-second tick was restarted";

    // A tick runs the player's handler and shows its result.
    rig.player.runMenuChoice({MenuItem::PlayTrack, 3});
    rig.window.render();
    // 83 seconds into track 3 is 01:23, which the captions below show.
    rig.dev.clock.advance(83'000);
    // Fires the timer's signal directly, so the handler runs without a real second of waiting.
    ASSERT_TRUE(QMetaObject::invokeMethod(timer("statusRefresh"), "timeout"));
    EXPECT_EQ(rig.player.face()[El::Seconds].caption, "23");
    EXPECT_EQ(rig.player.face()[El::Minutes].caption, "01");
    // The expected picture comes from a second window whose caption is set to "03" by hand, so the
    // check does not depend on what the digits look like.
    EXPECT_EQ(trackDigits(rig.shot()), [] {
        WindowRig other(kTwelveTracks);
        other.start();
        other.player.face()[El::Track].caption = "03";
        other.window.render();
        return trackDigits(other.shot());
    }());
}

// Keyboard ------------------------------------------------------------------

TEST(WindowKeys, ReachThePlayerWhereverTheFocusIs)
{
    // A character as typed (QTest gives it its key code), or a key of none.
    struct Key {
        char typed;
        Qt::Key key = Qt::Key_unknown;
        Qt::KeyboardModifiers modifiers = {};
    };
    struct Case {
        const char* name;
        std::vector<Key> keys;
        // True fires the entry timer by hand after the keys, which turns a single waiting digit
        // into a complete track number.
        bool entryTimeUp;  // the entry timer then ticks
        const char* track;
        Pic indicator;
        // The two timers take turns: while a digit waits for the next, the entry timer runs and
        // the status refresh is off, so no refresh replaces the "3-" on the display.
        bool entryTimer, refreshTimer;
        bool helpShown;
    };
    const Key f1{0, Qt::Key_F1, {}};
    const std::vector<Case> cases = {
        {"a digit waits for the next", {{'3'}}, false, "3-", Pic::IndStop, true, false, 0},
        {"its time is up", {{'3'}}, true, "03", Pic::IndPlay, false, true, 0},
        {"two digits", {{'1'}, {'1'}}, false, "11", Pic::IndPlay, false, true, 0},
        {"p plays", {{'p'}}, false, "01", Pic::IndPlay, false, true, 0},
        {"P does not", {{'P', Qt::Key_unknown, Qt::ShiftModifier}}, false, "12", Pic::IndStop, false, true, 0},
        {"F1 with any modifier opens help",
         {f1, {0, Qt::Key_F1, Qt::ShiftModifier}, {0, Qt::Key_F1, Qt::ControlModifier}}, false, "12", Pic::IndStop,
         false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice dev(kTwelveTracks, false);
        Channel channel(*dev.layer);
        MapPreferences settings;
        MainWindow window;
        Player player(channel, window, settings);
        window.attach(player);
        ASSERT_TRUE(player.startup(false));
        player.refresh();
        window.render();
        // A widget with the focus would take the keys for itself.
        auto* edit = new QLineEdit(&window);
        edit->show();
        edit->setFocus();
        for (const Key& k : c.keys) {
            // A zero character marks a key without a text, such as F1, which has to be sent by its
            // key code.
            if (k.typed)
                QTest::keyClick(edit, k.typed, k.modifiers);
            else
                QTest::keyClick(edit, k.key, k.modifiers);
        }
        settle();
        if (c.entryTimeUp) {
            ASSERT_TRUE(QMetaObject::invokeMethod(window.findChild<QTimer*>("trackEntry"), "timeout"));
        }
        EXPECT_TRUE(edit->text().isEmpty()) << edit->text().toStdString();
        EXPECT_EQ(player.face()[El::Track].caption, c.track);
        EXPECT_EQ(player.face()[El::Indicator].picture, c.indicator);
        EXPECT_EQ(window.findChild<QTimer*>("trackEntry")->isActive(), c.entryTimer);
        EXPECT_EQ(window.findChild<QTimer*>("statusRefresh")->isActive(), c.refreshTimer);
        // The help window is a child object of the main window and is found that way. Three
        // presses of F1 may leave one of them at most.
        const auto helps = window.findChildren<HelpWindow*>();
        EXPECT_EQ(!helps.empty() && helps.front()->isVisible(), c.helpShown);
        EXPECT_LE(helps.size(), 1) << "F1 again brings back the same help window";
    }
}

// Tab and Shift+Tab take the keyboard's focus round the buttons that can be
// clicked, in the order they stand; Space presses the one it is on; the
// player's keys act as before wherever it is.
TEST(WindowKeys, TheFocusGoesRoundTheButtonsAndSpacePressesThem)
{
    WindowRig rig(kTwelveTracks);
    rig.start();
    rig.window.show();
    rig.window.setFocus();
    settle();
    // Sends Tab `count` times and notes where the focus is after each, so the first entry is the
    // element after the one focused before the call.
    auto tabs = [&rig](int count, Qt::KeyboardModifiers modifiers = {}) {
        std::vector<El> visited;
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(&rig.window, Qt::Key_Tab, modifiers);
            visited.push_back(rig.window.keyFocus());
        }
        return visited;
    };
    EXPECT_EQ(rig.window.keyFocus(), El::Count) << "no button has the focus before a Tab";

    // Parked at the start: stop is greyed, the second row not shown.
    const std::vector<El> compact = {El::Previous, El::Next,     El::Play,  El::Eject,   El::LayoutSwitch,
                                     El::Minimize, El::Close,    El::Previous};
    // Seven buttons can take the focus, and the eighth Tab is back on the first.
    EXPECT_EQ(tabs(8), compact) << "round the top row, and back to its first";
    EXPECT_EQ(tabs(2, Qt::ShiftModifier), (std::vector<El>{El::Close, El::Minimize})) << "Shift+Tab goes back";

    // A digit still starts an entry, with the focus on a button.
    QTest::keyClick(&rig.window, '3');
    EXPECT_EQ(rig.player.face()[El::Track].caption, "3-");
    // Ends the entry after one digit, so track 3 starts. That enables the stop button for the
    // steps below.
    ASSERT_TRUE(QMetaObject::invokeMethod(rig.window.findChild<QTimer*>("trackEntry"), "timeout"));
    settle();
    EXPECT_EQ(rig.player.face()[El::Indicator].picture, Pic::IndPlay);

    // Playing, the second row shown by Space on its switch: Tab reaches it.
    while (rig.window.keyFocus() != El::LayoutSwitch)
        QTest::keyClick(&rig.window, Qt::Key_Tab);
    QTest::keyClick(&rig.window, Qt::Key_Space);
    settle();
    ASSERT_EQ(rig.player.face().height, kExtendedHeight) << "Space on the switch showed no second row";
    // Continues from the switch. Rewind, fast forward and repeat now come between close and the
    // first button, and the ninth Tab ends on stop, which Space then presses.
    const std::vector<El> extended = {El::Minimize, El::Close, El::Rewind, El::FastForward, El::Repeat, El::Previous,
                                      El::Next,     El::Play,  El::Stop};
    EXPECT_EQ(tabs(9), extended);

    // Space presses the button the focus is on: stop, then nothing more
    // once it is greyed.
    QTest::keyClick(&rig.window, Qt::Key_Space);
    settle();
    EXPECT_EQ(rig.player.face()[El::Indicator].picture, Pic::IndStop);
    // The focus stays on stop although it is greyed and no longer takes it. The second Space must
    // do nothing, and Tab must go on from this place to eject instead of starting again at the
    // first button.
    EXPECT_FALSE(rig.window.takesKeyFocus(El::Stop));
    const std::string track = rig.player.face()[El::Track].caption;
    QTest::keyClick(&rig.window, Qt::Key_Space);
    settle();
    EXPECT_EQ(rig.player.face()[El::Track].caption, track);
    EXPECT_EQ(tabs(1), (std::vector<El>{El::Eject})) << "on from the greyed button";

    // Without a focused button Space is a character like any other: the
    // player's, which does nothing with it.
    WindowRig fresh(kTwelveTracks);
    fresh.start();
    QTest::keyClick(&fresh.window, Qt::Key_Space);
    settle();
    EXPECT_EQ(fresh.player.face()[El::Indicator].picture, Pic::IndStop);
}

// Host ----------------------------------------------------------------------

TEST(WindowHost, HiddenUntilPlacedThenAboveOthersWhereStartupPutIt)
{
    WindowRig rig(kTwelveTracks);
    // A render before startup must not bring the window up, since it has no place on the screen
    // yet.
    rig.window.render();
    EXPECT_FALSE(rig.window.isVisible());
    rig.start();
    ASSERT_TRUE(rig.window.isVisible());
    EXPECT_EQ(rig.window.windowTitle(), "Tolvane");
    EXPECT_FALSE(rig.window.windowIcon().isNull());
    EXPECT_TRUE(rig.window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(rig.window.windowFlags() & Qt::WindowStaysOnTopHint);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // QRect::right() is the last column inside the screen, so one is added to get its width. On a
    // screen 800 pixels wide the window starts at 550.
    EXPECT_EQ(rig.window.pos(), QPoint(screen.right() + 1 - 250, 0));
    // 1440 twips make an inch and 96 pixels are taken as one, which gives 15 twips a pixel.
    EXPECT_EQ(rig.window.twipsPerPixelX() * 96, 1440);

    struct HideLog : QObject {
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Setting window flags through QWidget::setWindowFlags() hides the widget until it is
            // shown again. The count at the end shows that switching "always on top" does not go
            // through such a hide.
            hides += event->type() == QEvent::Hide;
            return false;
        }
        int hides = 0;
    } log;
    rig.window.installEventFilter(&log);
    const QPoint placed = rig.window.pos();
    // The window starts on top, so the first choice takes the flag away and the second brings it
    // back. The frameless flag, the place and the visibility have to outlast both changes.
    for (bool onTop : {false, true}) {
        rig.player.runMenuChoice({MenuItem::AlwaysOnTop});
        rig.window.render();
        settle();
        EXPECT_EQ(bool(rig.window.windowFlags() & Qt::WindowStaysOnTopHint), onTop);
        EXPECT_TRUE(rig.window.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(rig.window.isVisible());
        EXPECT_EQ(rig.window.pos(), placed);
    }
    EXPECT_EQ(log.hides, 0);
}

TEST(WindowHost, FailureMessageBeforeAnyWindow)
{
    // A layer without a device, with the reason as text. The reason turns up again in the details
    // of the message box.
    CommandLayer layer(nullptr, "no drive in this test");
    Channel channel(layer);
    NoPreferences settings;
    MainWindow window;
    Player player(channel, window, settings);
    window.attach(player);

    bool seen = false;
    // Queued before startup() because the message box blocks it: the lambda runs within the box's
    // own event loop, checks the box and accepts it, and startup() can return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->windowTitle(), "Tolvane");
        EXPECT_TRUE(box->text().startsWith("No se pudo inicializar el CD Audio.\n\n"));
        EXPECT_TRUE(box->text().endsWith("otra aplicación esté utilizando este dispositivo."));
        EXPECT_EQ(box->detailedText(), "cannot open the CD audio device: no drive in this test");
        // No parent, because the main window has not been shown when startup fails.
        EXPECT_EQ(box->parentWidget(), nullptr);
        box->accept();
    });
    EXPECT_FALSE(player.startup(false));
    // Without this the test would also pass if no box had appeared at all.
    EXPECT_TRUE(seen);
    EXPECT_FALSE(window.isVisible());
}

TEST(WindowHost, HelpOpensInTheProgramsOwnWindowAndComesBack)
{
    WindowRig rig(kTwelveTracks);
    rig.start();
    rig.player.runMenuChoice({MenuItem::Help});
    settle();
    const auto helps = rig.window.findChildren<HelpWindow*>();
    ASSERT_EQ(helps.size(), 1);
    HelpWindow* help = helps.front();
    EXPECT_TRUE(help->isVisible());
    // Owned by the main window but a window of its own on the desktop.
    EXPECT_TRUE(help->isWindow());
    EXPECT_EQ(help->windowTitle(), "Ayuda de Tolvane");
    EXPECT_FALSE(help->toPlainText().isEmpty());

    // Closed and asked for again: the same window comes back.
    help->close();
    rig.player.runMenuChoice({MenuItem::Help});
    settle();
    EXPECT_EQ(rig.window.findChildren<HelpWindow*>(), helps);
    EXPECT_TRUE(help->isVisible());
}

TEST(WindowHost, TheTrackDisplayShowsTheTitlesAsItsTooltip)
{
    WindowRig rig(kTwelveTracks);
    rig.dev.sim->setDiscText("Disco", "Banda");
    // Replaces the twelve tracks with a single one that has a title and a performer. It comes
    // before start(), so startup already finds this disc.
    rig.dev.sim->insertDisc({{.lengthMs = 60000, .audio = true, .title = "Uno", .performer = "Ana"}});
    rig.start();
    auto hover = [&rig](El el) {
        // The tooltip is asked for with an event, so the test does not have to wait for the
        // pointer to rest on the element. An empty string stands for no visible tooltip.
        QHelpEvent event(QEvent::ToolTip, centre(el), rig.window.mapToGlobal(centre(el)));
        QApplication::sendEvent(&rig.window, &event);
        settle();
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    EXPECT_EQ(hover(El::Track), "Disco \u2014 Banda");
    hover(El::Close);
    // Qt takes a tooltip away after a short delay, so its disappearance is waited for and not
    // checked at once.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000))
        << "an element without a tooltip hides the last one";
    rig.player.play();
    rig.window.render();
    // While a track plays, its line comes first and the disc's line second. A parked disc shows
    // just its own.
    EXPECT_EQ(hover(El::Track), "Uno \u2014 Ana\nDisco \u2014 Banda");
    // The tooltip belongs to the application and not to this window, so it is taken away before
    // the next test.
    QToolTip::hideText();
}

// What a tooltip shows: Qt takes a text that looks like HTML as HTML.
// Never parsed when it still holds a picture, which Qt would load.
std::string shownText(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip.toStdString();
    if (tip.contains(QLatin1String("<img"), Qt::CaseInsensitive))
        return "(a picture Qt would load)";
    QTextDocument document;
    document.setHtml(tip);
    // A text escaped for HTML can carry non-breaking spaces and line separators. They are turned
    // back into ordinary ones so that the result can be compared with the title as typed.
    return document.toPlainText().replace(QChar::Nbsp, QLatin1Char(' ')).replace(QChar::LineSeparator, QLatin1Char('\n')).toStdString();
}

TEST(WindowHost, TitlesThatLookLikeMarkupAreShownAsTyped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Opening a named pipe for reading blocks until something opens it for writing, and nothing
    // here does. If the picture in the first title were loaded from it, the program would stop at
    // that point.
    const std::string fifo = dir.filePath(QStringLiteral("fifo")).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string titles[] = {
        "<img src='" + fifo + "'>",
        "<b>bold</b> <font size=7>big</font>",
        "<table width=3000><tr><td>wide</td></tr></table>",
        "<qt>a  &amp; b",
        "Tom & Jerry <3",  // not markup to Qt: handed on as it is
    };
    for (const std::string& title : titles) {
        SCOPED_TRACE(title);
        WindowRig rig(kTwelveTracks);
        rig.dev.sim->setDiscText(title, "");
        rig.dev.sim->insertDisc({{.lengthMs = 60000, .audio = true, .title = title, .performer = ""}});
        rig.start();
        // Sets the same title for the disc and its track through the player as well, so the
        // tooltip and the menu item both have it to show.
        rig.player.setDiscTitles({title, "", {{title, ""}}, ""});
        QHelpEvent event(QEvent::ToolTip, centre(El::Track), rig.window.mapToGlobal(centre(El::Track)));
        QApplication::sendEvent(&rig.window, &event);
        settle();
        ASSERT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(shownText(QToolTip::text()), title);
        QToolTip::hideText();

        const auto menu = buildPopupMenu(rig.player.menu());
        const QMenu* tracks = menu->actions()[7]->menu();
        ASSERT_NE(tracks, nullptr);
        // Index 0 is the hidden request for a disc, so the single track is at index 1.
        ASSERT_GE(tracks->actions().size(), 2);
        // The menu is a second way to the screen for the same title and has to treat it as text as
        // well.
        EXPECT_EQ(shownText(tracks->actions()[1]->toolTip()), title);
    }
}

TEST(WindowPointer, TheWheelTurnsTheVolumeAndTheTrackDisplaySaysSo)
{
    WindowRig rig(kTwelveTracks, {{"Volumen", 50}});
    Gain gain;
    Volume volume(rig.settings, gain);
    volume.load();
    // The window needs the volume before a wheel event can act on it; the volume has read its
    // stored 50 by then.
    rig.window.attachVolume(volume);
    rig.start();
    QSignalSpy delivered(&rig.window, &MainWindow::delivered);
    auto turn = [&rig](int angle) {
        const QPointF at = centre(El::Track);
        // The pixel delta is empty and the angle alone carries the turn, as a mouse wheel reports
        // it.
        QWheelEvent event(at, rig.window.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&rig.window, &event);
        settle();
    };
    // A full notch is 120 and moves the volume by 5: 50, 55, then two notches to 65, and back to
    // 60. Two halves of 60 add up to one step. After another half, a full notch the other way
    // gives 60 and not 65, so the half was dropped. Twenty notches down or up stop at 0 and 100.
    const struct {
        int angle;  // eighths of a degree
        int percent;
    } steps[] = {
        {120, 55}, {240, 65}, {-120, 60},
        {60, 60}, {60, 65},     // a touchpad's half notches add up
        {60, 65}, {-120, 60},   // a half notch the other way is dropped
        {-2400, 0}, {2400, 100},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.angle) + " to " + std::to_string(s.percent));
        turn(s.angle);
        EXPECT_EQ(volume.percent(), s.percent);
    }
    EXPECT_EQ(gain.level(), 1.0);
    // Nine turns, of which the two that leave a half notch waiting change nothing and are not
    // reported.
    EXPECT_EQ(delivered.count(), 7) << "each turn that moves is a call the desktop hears of";
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Volumen: 100 %"));
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000)) << "shown only while it changes";
    EXPECT_EQ(rig.settings.values.at("Volumen"), 100);
}

TEST(WindowHost, EveryCloseRunsTheShutdownOnce)
{
    struct Case {
        const char* what;
        std::function<void(WindowRig&)> close;
    };
    const std::vector<Case> cases = {
        {"the close button",
         [](WindowRig& r) { QTest::mouseClick(&r.window, Qt::LeftButton, {}, centre(El::Close)); }},
        {"the menu's exit", [](WindowRig& r) { r.player.runMenuChoice({MenuItem::Exit}); }},
        {"the desktop", [](WindowRig& r) { r.window.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowRig rig(kTwelveTracks);
        rig.start();
        c.close(rig);
        settle();
        EXPECT_FALSE(rig.window.isVisible());
        EXPECT_TRUE(rig.window.testAttribute(Qt::WA_QuitOnClose)) << "the application would not quit";
        ASSERT_FALSE(rig.settings.writes().empty());
        // Repeat is the last value saved, so finding it at the end shows that the saving ran
        // through.
        EXPECT_EQ(rig.settings.writes().back(), "Repeat=1");
        // A timer that still ran would call into the player after its shutdown.
        for (const QTimer* t : rig.window.findChildren<QTimer*>())
            EXPECT_FALSE(t->isActive()) << t->objectName().toStdString();
        // A second request, as a desktop may send while the first runs.
        const std::size_t written = rig.settings.writes().size();
        QCloseEvent again;
        QApplication::sendEvent(&rig.window, &again);
        EXPECT_EQ(rig.settings.writes().size(), written);
    }
}

// A close asked for from the menu, or while the menu is open, runs once the
// click that opened the menu is over, never inside it.
TEST(WindowHost, ACloseDuringTheMenuWaitsForTheClickToEnd)
{
    struct Case {
        const char* what;
        std::deque<int> keys;
        std::function<void(WindowRig&)> whileOpen;
    };
    const std::vector<Case> cases = {
        {"the menu's exit", {Qt::Key_S}, {}},
        {"a signal while the menu is open", {Qt::Key_Escape}, [](WindowRig& r) { r.window.requestClose(); }},
        {"the desktop while the menu is open", {Qt::Key_Escape},
         [](WindowRig& r) {
             QCloseEvent event;
             QApplication::sendEvent(&r.window, &event);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowRig rig(kTwelveTracks);
        rig.start();
        bool closedWhileOpen = false;
        MenuDriver driver(c.keys, [&] {
            // The first case has no callback, since its close comes from choosing the menu item
            // with a key.
            if (c.whileOpen)
                c.whileOpen(rig);
            QCoreApplication::processEvents();  // a queued close would run here, inside the menu's loop
            // Either sign would do: a shutdown writes the settings and hides the window.
            closedWhileOpen = !rig.settings.writes().empty() || !rig.window.isVisible();
        });
        // Returns once the menu has closed and the click is over. The checks up to settle() look
        // at the moment in between, when the close has been asked for but has not run.
        QTest::mouseClick(&rig.window, Qt::RightButton, {}, centre(El::Track));
        EXPECT_TRUE(driver.opened);
        EXPECT_FALSE(driver.leftOpen);
        EXPECT_FALSE(closedWhileOpen);
        EXPECT_TRUE(rig.settings.writes().empty()) << "the shutdown ran inside the click";
        EXPECT_TRUE(rig.window.isVisible());
        settle();
        EXPECT_FALSE(rig.window.isVisible());
        ASSERT_FALSE(rig.settings.writes().empty());
        EXPECT_EQ(rig.settings.writes().back(), "Repeat=1");
        for (const QTimer* t : rig.window.findChildren<QTimer*>())
            EXPECT_FALSE(t->isActive()) << t->objectName().toStdString();
    }
}

// Calls from outside the window (the desktop's media controls) take the
// window's way into the player: never inside the click that opened the menu.
TEST(WindowHost, AnOutsideCallDuringTheMenuWaitsForTheClickToEnd)
{
    WindowRig rig(kTwelveTracks);
    rig.start();
    QSignalSpy delivered(&rig.window, &MainWindow::delivered);
    std::vector<std::string> order;
    bool underWayInside = false;
    MenuDriver driver({Qt::Key_Escape}, [&] {
        // The click that opened the menu is still being handled here, which is what makes the
        // window hold back calls from outside.
        underWayInside = rig.window.callUnderWay();
        // This function runs after the driver's callback has returned, so it may refer only to
        // things that outlive the callback. `order` and `rig` belong to the test and do.
        rig.window.deliverWhenIdle([&] {
            order.push_back("outside call");
            rig.player.next();
        });
        QCoreApplication::processEvents();  // a queued call would run here, inside the menu's loop
        order.push_back("menu still open");
    });
    QTest::mouseClick(&rig.window, Qt::RightButton, {}, centre(El::Track));
    order.push_back("click over");
    EXPECT_TRUE(driver.opened);
    EXPECT_TRUE(underWayInside);
    settle();
    // The order shows both halves of the rule: the call did not run in the menu's loop, nor before
    // the click had returned.
    EXPECT_EQ(order, (std::vector<std::string>{"menu still open", "click over", "outside call"}));
    EXPECT_FALSE(rig.window.callUnderWay());
    // next() on the parked disc goes to track 2 without playing it, so the indicator shows the
    // pause picture.
    EXPECT_EQ(rig.window.shownPicture(El::Indicator), Pic::IndPause) << "rendered after the call";
    EXPECT_EQ(rig.player.face()[El::Track].caption, "02");
    EXPECT_GE(delivered.count(), 2);

    // Idle, it runs at once; after the shutdown, not at all.
    rig.window.deliverWhenIdle([&] { order.push_back("idle call"); });
    // There is no settle() before this check, so the call has to have run inside
    // deliverWhenIdle().
    EXPECT_EQ(order.back(), "idle call");
    rig.window.close();
    rig.window.deliverWhenIdle([&] { order.push_back("after the shutdown"); });
    settle();
    EXPECT_EQ(order.back(), "idle call");
}

TEST(WindowHost, AMoveByTheDesktopIsSavedAndDraggedFrom)
{
    // The place is stored in twips: 1500 and 600 are 100 and 40 pixels.
    WindowRig rig(kTwelveTracks, {{"GuardarPos", -1}, {"X", 1500}, {"y", 600}});
    rig.start();
    ASSERT_EQ(rig.window.pos(), QPoint(100, 40));
    rig.window.move(300, 200);  // as a window manager would
    settle();

    // A drag of our own starts from where the window really is.
    const QPoint grab = centre(El::Track);
    QTest::mousePress(&rig.window, Qt::LeftButton, {}, grab);
    QTest::mouseMove(&rig.window, grab + QPoint(10, 5));
    QTest::mouseRelease(&rig.window, Qt::LeftButton, {}, grab + QPoint(10, 5));
    settle();
    EXPECT_EQ(rig.window.pos(), QPoint(310, 205));

    rig.window.move(420, 60);
    settle();
    rig.window.close();
    // The place is the first thing written: 420 pixels are 6300 twips and 60 are 900. It is the
    // last move by the desktop that is saved, not the end of the drag.
    EXPECT_EQ(rig.settings.writes().front(), "X=6300");
    EXPECT_EQ(rig.settings.writes().at(1), "Y=900");
}

TEST(WindowHost, AStoredPlaceOffEveryScreenGivesTheDefault)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        std::int32_t x, y;
        QPoint at;
    };
    // The default place is 250 pixels in from the right edge, at the top. The second case lies far
    // to the left of the screen and the third begins on the first column past its right edge, so
    // both get the default. The last one leaves six columns on the screen, which is enough to keep
    // its place.
    const Case cases[] = {
        {1500, 600, {100, 40}},
        {-100000, 600, {screen.right() + 1 - 250, screen.top()}},
        {(screen.right() + 1) * 15, 0, {screen.right() + 1 - 250, screen.top()}},
        {(screen.right() - 5) * 15, 0, {screen.right() - 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        WindowRig rig(kTwelveTracks, {{"GuardarPos", -1}, {"X", c.x}, {"y", c.y}});
        rig.start();
        EXPECT_EQ(rig.window.pos(), c.at);
    }
}

// The settings file itself: close the player, start it again, and the
// window is as it was left.
TEST(WindowHost, SettingsSurviveACloseAndAStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folders under the temporary directory do not exist yet, so saving has to create them.
    const std::string file = dir.filePath("config/tolvane/tolvane.ini").toStdString();
    struct Run {
        explicit Run(const std::string& path) : settings(path, told)
        {
            window.attach(player);
            // A fatal assertion cannot be used in a constructor, so a failed startup is reported
            // and the construction goes on.
            EXPECT_TRUE(player.startup(false));
            player.refresh();
            window.render();
            settle();
        }
        // Declared before the settings, which are built with a reference to it.
        CapturedLog told;
        SimDevice dev{kTwelveTracks, false};
        Channel channel{*dev.layer};
        IniSettings settings;
        MainWindow window;
        Player player{channel, window, settings};
    };
    QPoint left;
    {
        // The inner block destroys the first player and its window before the second run opens the
        // file, so nothing but the file connects the two.
        Run first(file);
        EXPECT_TRUE(first.window.windowFlags() & Qt::WindowStaysOnTopHint);
        // Each choice flips one setting from its default: the place is saved, the layout is
        // extended, repeat and "always on top" are off. The second run can therefore tell stored
        // values from defaults.
        for (MenuItem item : {MenuItem::SavePosition, MenuItem::Extended, MenuItem::Repeat, MenuItem::AlwaysOnTop})
            first.player.runMenuChoice({item});
        first.window.render();
        first.window.move(300, 200);  // as a window manager would
        settle();
        // Read back from the window, so the comparison uses the place it really had when it was
        // closed.
        left = first.window.pos();
        first.window.close();
        settle();
        EXPECT_TRUE(first.told.messages().empty());
    }
    Run second(file);
    EXPECT_EQ(second.window.pos(), left);
    EXPECT_EQ(second.window.size(), QSize(183, 43));
    EXPECT_FALSE(second.window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(second.window.shownPicture(El::Repeat), Pic::repfalse);
    EXPECT_TRUE(second.player.menu()[MenuItem::SavePosition].checked);
    EXPECT_FALSE(second.player.menu()[MenuItem::AlwaysOnTop].checked);
    // Reading the file back must not have produced a message either.
    EXPECT_TRUE(second.told.messages().empty());
}

}  // namespace tolvane::test

