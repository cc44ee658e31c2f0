#include "window/main_window.h"

#include "player/player.h"
#include "help/help_window.h"
#include "window/face_accessible.h"
#include "window/plain_text.h"
#include "window/popup_view.h"

#include <QCloseEvent>
#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tolvane {

namespace {

constexpr const char* kTimerNames[kTimerCount] = {"statusRefresh", "trackEntry", "endOfDisc", "scrubForward",
                                                  "scrubBack"};

const QColor kLabelColour(0, 255, 0);

int skinPixels(int twips)
{
    return static_cast<int>(std::lround(static_cast<double>(twips) / kTwipsPerSkinPixel));
}

int twipsPerPixel(double logicalDpi)
{
    return logicalDpi > 0 ? std::max(1, static_cast<int>(std::lround(1440.0 / logicalDpi))) : kTwipsPerSkinPixel;
}

// The design face is "MS Sans Serif", 8.25 pt, bold: 11 pixels at 96 DPI,
// and 11 skin pixels whatever the DPI, so the digits keep fitting the
// background's frames. The displays' digits come from the skin's display
// font, drawn in that size; this font only draws a caption with another
// character. Where the design face is missing, the first bold sans face of a
// fixed list, so that every machine with the same fonts draws the same
// text. Drawn without antialiasing: the labels are pure green, like the
// pixel art around them.
QFont labelFont()
{
    const QStringList installed = QFontDatabase::families();
    QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    for (const char* candidate : {"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans", "Liberation Sans"}) {
        if (installed.contains(QLatin1String(candidate))) {
            family = QLatin1String(candidate);
            break;
        }
    }
    QFont font(family);
    font.setPixelSize(11);
    font.setBold(true);
    font.setStyleHint(QFont::SansSerif, QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

Qt::Alignment alignmentOf(Align align)
{
    switch (align) {
    case Align::Left: return Qt::AlignLeft;
    case Align::Right: return Qt::AlignRight;
    case Align::Center: break;
    }
    return Qt::AlignHCenter;
}

}  // namespace

MainWindow::MainWindow(Log& log, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_skin(log)
    , m_displayFont(m_skin.displayDigits())
{
    setWindowTitle(QStringLiteral("Tolvane"));
    setWindowIcon(QIcon(QPixmap::fromImage(m_skin.image(Pic::cdicon))));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);

    for (std::size_t i = 0; i < kTimerCount; ++i) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QLatin1String(kTimerNames[i]));
        const auto id = static_cast<TimerId>(i);
        connect(timer, &QTimer::timeout, this, [this, id] {
            if (m_player)
                deliver([this, id] { m_player->onTimer(id); });
        });
        m_timers[i] = timer;
    }
    qApp->installEventFilter(this);
    installFaceAccessibility();
}

MainWindow::~MainWindow() noexcept
{
    for (QTimer* timer : m_timers)
        timer->stop();
}

void MainWindow::attach(Player& player)
{
    m_player = &player;
}

// Every call into the player goes through here, the face is rendered after
// it. A modal menu inside a call runs a nested event loop, so ticks and
// requests can arrive while the call is under way; a close asked for then
// waits until the outermost call is over.
template <typename Call>
void MainWindow::deliver(Call&& call)
{
    ++m_delivering;
    call();
    render();
    emit delivered();
    if (--m_delivering == 0 && m_closeRequested)
        QMetaObject::invokeMethod(this, &MainWindow::closeWhenIdle, Qt::QueuedConnection);
    if (m_delivering == 0 && !m_waitingCalls.empty())
        QMetaObject::invokeMethod(this, &MainWindow::runWaitingCalls, Qt::QueuedConnection);
}

void MainWindow::deliverWhenIdle(std::function<void()> call)
{
    if (!m_player || m_shutDown)
        return;
    if (m_delivering > 0) {
        m_waitingCalls.push_back(std::move(call));
        return;
    }
    deliver(call);
}

void MainWindow::runWaitingCalls()
{
    // Like the close, left to the end of a call that is under way again.
    while (m_delivering == 0 && !m_shutDown && !m_waitingCalls.empty()) {
        const std::function<void()> call = std::move(m_waitingCalls.front());
        m_waitingCalls.pop_front();
        deliver(call);
    }
}

void MainWindow::clickElement(El el)
{
    deliverWhenIdle([this, el] { m_player->pressButton(el); });
}

// Geometry --------------------------------------------------------------

QRect MainWindow::skinBox(El el)
{
    // Rounding both edges makes every box exactly its picture's size
    // (272 x 206 twips hold an 18 x 14 picture, 244 x 206 a 16 x 14 one).
    const ElSpec& spec = elSpec(el);
    const int left = skinPixels(spec.left);
    const int top = skinPixels(spec.top);
    return QRect(left, top, skinPixels(spec.left + spec.width) - left, skinPixels(spec.top + spec.height) - top);
}

QRect MainWindow::logicalRect(const QRect& skin) const
{
    const double f = m_scale / m_ratio;
    const int left = static_cast<int>(std::floor(skin.left() * f));
    const int top = static_cast<int>(std::floor(skin.top() * f));
    const int right = static_cast<int>(std::ceil((skin.left() + skin.width()) * f - 1e-9));
    const int bottom = static_cast<int>(std::ceil((skin.top() + skin.height()) * f - 1e-9));
    return QRect(left, top, right - left, bottom - top);
}

TwipsRect MainWindow::primaryScreen() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect g = screen->geometry();
    const int tx = twipsPerPixelX();
    const int ty = twipsPerPixelY();
    return {g.x() * tx, g.y() * ty, g.width() * tx, g.height() * ty};
}

bool MainWindow::onAScreen(const TwipsRect& area) const
{
    const int tx = twipsPerPixelX();
    const int ty = twipsPerPixelY();
    const QRect pixels(static_cast<int>(std::floor(static_cast<double>(area.left) / tx)),
                       static_cast<int>(std::floor(static_cast<double>(area.top) / ty)),
                       std::max(1, area.width / tx), std::max(1, area.height / ty));
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&](const QScreen* screen) { return screen->geometry().intersects(pixels); });
}

int MainWindow::twipsPerPixelX() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return twipsPerPixel(screen ? screen->logicalDotsPerInchX() : 0);
}

int MainWindow::twipsPerPixelY() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return twipsPerPixel(screen ? screen->logicalDotsPerInchY() : 0);
}

bool MainWindow::windowCanPlaceItself() const
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Rendering -------------------------------------------------------------

void MainWindow::render()
{
    if (!m_player)
        return;
    applyScale();
    applyGeometry();
    applyElements();
    applyWindowState();
    applyTimers();
}

void MainWindow::applyScale()
{
    // Qt sizes widgets in logical pixels, which a fractional device pixel
    // ratio (1.25, 1.5) would spread over a fractional number of device
    // pixels. The face is drawn in whole device pixels instead: each skin
    // pixel, text included, becomes the largest whole square the ratio
    // allows, and the window takes the logical size that holds it.
    const double ratio = devicePixelRatioF();
    if (ratio == m_ratio)
        return;
    m_ratio = ratio;
    m_scale = std::max(1, static_cast<int>(std::floor(ratio + 1e-3)));
    m_skinSize = QSize();  // redraw everything at the new scale
}

void MainWindow::applyGeometry()
{
    const Face& face = m_player->face();
    const QSize skinSize(skinPixels(face.width), skinPixels(face.height));
    if (skinSize != m_skinSize || face.background != m_background) {
        m_skinSize = skinSize;
        m_background = face.background;
        m_skinFace = QImage(skinSize, QImage::Format_RGB32);
        m_canvas = QImage(skinSize * m_scale, QImage::Format_RGB32);
        setFixedSize(logicalRect(QRect(QPoint(), skinSize)).size());
        for (std::size_t i = 0; i < kElCount; ++i) {
            const Element& e = face.elements[i];
            m_shown[i] = {e.picture, e.caption, e.enabled};
        }
        drawArea(QRect(QPoint(), skinSize));
        update();
    }
    if (!m_placed || face.left != m_left || face.top != m_top) {
        m_placed = true;
        m_left = face.left;
        m_top = face.top;
        move(placedAt());
    }
}

QPoint MainWindow::placedAt() const
{
    return {static_cast<int>(std::lround(static_cast<double>(m_left) / twipsPerPixelX())),
            static_cast<int>(std::lround(static_cast<double>(m_top) / twipsPerPixelY()))};
}

void MainWindow::applyElements()
{
    const Face& face = m_player->face();
    for (std::size_t i = 0; i < kElCount; ++i) {
        const Element& e = face.elements[i];
        Shown& shown = m_shown[i];
        shown.enabled = e.enabled;
        if (e.picture == shown.picture && e.caption == shown.caption)
            continue;
        shown.picture = e.picture;
        shown.caption = e.caption;
        const QRect box = skinBox(static_cast<El>(i));
        // A picture larger than its box still shows whole; repaint what
        // either the old or the new one covered.
        QRect area = box;
        if (e.picture != Pic::Count)
            area |= QRect(box.topLeft(), m_skin.image(e.picture).size());
        area &= QRect(QPoint(), m_skinSize);
        if (area.isEmpty())
            continue;  // the lower row below the compact window's edge
        drawArea(area);
        update(logicalRect(area));
    }
}

void MainWindow::drawArea(const QRect& skinArea)
{
    QPainter p(&m_skinFace);
    p.setClipRect(skinArea);
    p.fillRect(skinArea, Qt::black);
    if (m_background != Pic::Count)
        p.drawImage(QPoint(0, 0), m_skin.image(m_background));
    for (std::size_t i = 0; i < kElCount; ++i) {
        const El el = static_cast<El>(i);
        const QRect box = skinBox(el);
        const Shown& shown = m_shown[i];
        if (elSpec(el).kind == ElKind::Label) {
            if (!box.intersects(skinArea))
                continue;
            // A label clips its text to its box; transparent, so the
            // background and any overlapping label show through.
            p.drawImage(box.topLeft(), labelText(el, shown.caption));
        } else if (shown.picture != Pic::Count) {
            // Pictures sit in their box's top-left corner at natural size,
            // like a picture element that sizes itself to its picture.
            const QImage& picture = m_skin.image(shown.picture);
            if (QRect(box.topLeft(), picture.size()).intersects(skinArea))
                p.drawImage(box.topLeft(), picture);
        }
    }
    p.end();

    const int k = m_scale;
    if (k == 1) {
        QPainter(&m_canvas).drawImage(skinArea.topLeft(), m_skinFace, skinArea);
        return;
    }
    const QImage area =
        m_skinFace.copy(skinArea).scaled(skinArea.size() * k, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QPainter(&m_canvas).drawImage(skinArea.topLeft() * k, area);
}

const QImage& MainWindow::labelText(El el, const std::string& caption)
{
    // The displays run through the same few captions (the seconds through
    // 00 to 59), and laying out and shaping a text costs more than the rest
    // of a tick: each caption is drawn once, onto a transparent picture of
    // its box, and that picture is drawn from then on. Without
    // antialiasing its pixels are the label colour or clear, so the face
    // comes out the same as with the text drawn in place.
    constexpr std::size_t kKept = 256;  // per label; more than the displays show
    auto& drawn = m_labelTexts[index(el)];
    if (const auto found = drawn.find(caption); found != drawn.end())
        return found->second;
    if (drawn.size() >= kKept)
        drawn.clear();
    const QSize size = skinBox(el).size();
    QImage text = m_displayFont.covers(caption) ? m_displayFont.draw(caption, size, elSpec(el).align)
                                                : textInLabelFont(el, caption, size);
    return drawn.emplace(caption, std::move(text)).first->second;
}

QImage MainWindow::textInLabelFont(El el, const std::string& caption, QSize size)
{
    if (!m_labelFont)
        m_labelFont = labelFont();
    QImage text(size, QImage::Format_ARGB32_Premultiplied);
    text.fill(Qt::transparent);
    QPainter p(&text);
    p.setFont(*m_labelFont);
    p.setPen(kLabelColour);
    p.drawText(QRect(QPoint(), size), int(alignmentOf(elSpec(el).align) | Qt::AlignTop | Qt::TextSingleLine),
               QString::fromStdString(caption));
    p.end();
    return text;
}

void MainWindow::paintEvent(QPaintEvent*)
{
    if (devicePixelRatioF() != m_ratio && m_player) {
        // Moved to a screen of another pixel ratio: lay out again outside
        // the paint event, which must not resize the window.
        QMetaObject::invokeMethod(this, &MainWindow::render, Qt::QueuedConnection);
    }
    if (m_canvas.isNull())
        return;
    QPainter p(this);
    // Draw in device pixels: the canvas is already at the screen's scale.
    const double ratio = devicePixelRatioF();
    p.scale(1 / ratio, 1 / ratio);
    p.drawImage(QPoint(0, 0), m_canvas);
    // The keyboard's focus: a dotted line just inside the button's edge,
    // over the picture, while the window has the focus.
    if (m_keyFocus != El::Count && hasFocus() && takesKeyFocus(m_keyFocus)) {
        p.resetTransform();
        QPen dotted(Qt::black, 1, Qt::DotLine);
        dotted.setCosmetic(true);
        p.setPen(dotted);
        p.setBrush(Qt::NoBrush);
        p.drawRect(logicalRect(skinBox(m_keyFocus)).adjusted(1, 1, -2, -2));
    }
}

// Window state ----------------------------------------------------------

void MainWindow::applyWindowState()
{
    // The player shows the window and sets its stacking through the Host
    // calls; the face records the same. A change of the record alone is
    // applied here, so the two never fight.
    const Face& face = m_player->face();
    if (face.onTop != m_seenOnTop) {
        m_seenOnTop = face.onTop;
        applyOnTop(face.onTop);
    }
    if (face.visible != m_seenVisible) {
        m_seenVisible = face.visible;
        setVisible(face.visible);
    }
}

void MainWindow::applyOnTop(bool onTop)
{
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    if (flags == windowFlags())
        return;
    if (isVisible() && windowHandle()) {
        // QWidget::setWindowFlags() hides a shown window. The platform
        // window takes new flags in place instead (on X11 it asks the window
        // manager to add or remove the "above" state), so the window stays
        // where it is and never disappears.
        overrideWindowFlags(flags);
        windowHandle()->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void MainWindow::applyTimers()
{
    const Face& face = m_player->face();
    for (std::size_t i = 0; i < kTimerCount; ++i) {
        const TimerState& want = face.timers[i];
        QTimer* timer = m_timers[i];
        // An interval of 0 never fires, as with the toolkit's timers the
        // player was designed for.
        const bool run = want.running && want.interval > 0;
        if (!run) {
            timer->stop();
            continue;
        }
        // Starting restarts the countdown: only for a timer that was off,
        // whose interval changed, or that the player began anew since the
        // last render.
        if (!timer->isActive() || timer->interval() != want.interval || want.countdowns != m_countdowns[i])
            timer->start(want.interval);
        m_countdowns[i] = want.countdowns;
    }
}

// Host ------------------------------------------------------------------

void MainWindow::placeWindow(bool onTop)
{
    render();
    applyOnTop(onTop);
    if (!isVisible())
        show();
}

void MainWindow::showFailure(const std::string& title, const std::string& text, const std::string& detail)
{
    // Asked to close during startup: nobody is left to read it.
    if (m_inStartup && m_closeRequested)
        return;
    // Before the first placement there is no window to centre on.
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, isVisible() ? this : nullptr);
    box.setTextFormat(Qt::PlainText);
    // A desktop launch hides stderr: the reason goes into the window too.
    if (!detail.empty())
        box.setDetailedText(QString::fromStdString(detail));
    box.exec();
}

void MainWindow::openHelp()
{
    HelpWindow::open(this);
}

std::optional<MenuChoice> MainWindow::chooseFromMenu(const PopupMenu& model)
{
    const std::unique_ptr<QMenu> menu = buildPopupMenu(model, this);
    const QPoint at = m_lastPointer.isNull() ? QCursor::pos() : m_lastPointer;
    return menuChoice(menu->exec(at));
}

void MainWindow::minimize()
{
    showMinimized();
}

void MainWindow::bringToFront()
{
    if (!m_seenVisible)
        return;  // not before the startup has placed it
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::requestClose()
{
    m_closeRequested = true;
    if (m_inStartup) {
        // Nothing of the player may run inside startup: end the modal
        // window it waits on, and let startup's caller see the request.
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        return;
    }
    if (m_delivering == 0)
        QMetaObject::invokeMethod(this, &MainWindow::closeWhenIdle, Qt::QueuedConnection);
}

bool MainWindow::startPlayer(bool playWhenStopped)
{
    m_inStartup = true;
    const bool started = m_player->startup(playWhenStopped);
    m_inStartup = false;
    if (started && m_closeRequested)
        QMetaObject::invokeMethod(this, &MainWindow::closeWhenIdle, Qt::QueuedConnection);
    return started;
}

void MainWindow::closeWhenIdle()
{
    // Queued calls run in nested event loops too: one that finds a call
    // under way leaves the close to the end of that call.
    if (m_closeRequested && m_delivering == 0)
        close();
}

void MainWindow::followDesktopMove()
{
    // The window manager may have moved the window (a keyboard move, an
    // Alt-drag). Taken over only at a quiet moment, before a drag of our own
    // and before the position is saved: while the window moves, the
    // platform's reports lag behind. Where windows cannot place themselves
    // the position is the compositor's alone.
    if (!m_player || !m_placed || !isVisible() || !windowCanPlaceItself() || pos() == placedAt())
        return;
    m_left = pos().x() * twipsPerPixelX();
    m_top = pos().y() * twipsPerPixelY();
    m_player->windowMoved(m_left, m_top);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Every way of closing ends the player: the close button, the menu's
    // exit, the desktop asking. The application quits with its last window.
    if (m_delivering > 0) {
        // The desktop asked while the player is inside a call (a modal menu
        // is open): close once that call is over.
        m_closeRequested = true;
        event->ignore();
        return;
    }
    if (m_player && !m_shutDown) {
        m_shutDown = true;
        followDesktopMove();
        for (QTimer* timer : m_timers)
            timer->stop();
        m_player->shutdown();
    }
    event->accept();
}

// Keyboard --------------------------------------------------------------

// The buttons in the order they stand: the top row from the left, then
// the second row.
constexpr El kKeyFocusOrder[] = {El::Previous, El::Next,   El::Play,   El::Stop,        El::Eject, El::LayoutSwitch,
                                 El::Minimize, El::Close, El::Rewind, El::FastForward, El::Repeat};

bool MainWindow::takesKeyFocus(El el) const
{
    const Face* shown = face();
    return shown && elSpec(el).kind == ElKind::ImageButton && elSpec(el).top < shown->height && (*shown)[el].usable;
}

void MainWindow::moveKeyFocus(bool forward)
{
    constexpr int count = static_cast<int>(std::size(kKeyFocusOrder));
    int at = forward ? -1 : count;
    for (int i = 0; i < count; ++i)
        if (kKeyFocusOrder[i] == m_keyFocus)
            at = i;
    // Round the row, from the one after the focus (or the first).
    for (int step = 1; step <= count; ++step) {
        const El el = kKeyFocusOrder[((at + (forward ? step : -step)) % count + count) % count];
        if (!takesKeyFocus(el))
            continue;
        if (m_keyFocus != El::Count)
            update(logicalRect(skinBox(m_keyFocus)));
        m_keyFocus = el;
        update(logicalRect(skinBox(el)));
        emit keyFocusMoved();
        return;
    }
}

void MainWindow::focusInEvent(QFocusEvent* event)
{
    if (m_keyFocus != El::Count)
        update(logicalRect(skinBox(m_keyFocus)));
    QWidget::focusInEvent(event);
}

void MainWindow::focusOutEvent(QFocusEvent* event)
{
    if (m_keyFocus != El::Count)
        update(logicalRect(skinBox(m_keyFocus)));
    QWidget::focusOutEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_player || !watched->isWidgetType()
        || static_cast<QWidget*>(watched)->window() != this)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The window's own focus among its buttons, and Space to press the one
    // it is on, as a click does. No key of the player's is among them.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        moveKeyFocus(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return true;
    }
    if (key->key() == Qt::Key_Space && m_keyFocus != El::Count && takesKeyFocus(m_keyFocus)) {
        if (!key->isAutoRepeat())
            clickElement(m_keyFocus);
        return true;
    }
    if (key->key() == Qt::Key_F1) {
        deliver([this] { m_player->helpKey(); });
        return true;
    }
    // One character per event; keys that type none (arrows, Shift) pass on.
    const QList<uint> typed = key->text().toUcs4();
    if (typed.size() != 1)
        return false;
    const char32_t c = typed.front();
    deliver([this, c] { m_player->keyTyped(c); });
    return true;
}

// Pointer ---------------------------------------------------------------

bool MainWindow::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip || !m_player)
        return QWidget::event(event);
    // The elements are painted, not widgets: the tooltip is the one of the
    // element under the pointer, and goes once the pointer leaves its box.
    const auto* help = static_cast<QHelpEvent*>(event);
    const El el = elementAt(help->pos());
    const std::string text = el == El::Count ? std::string() : m_player->face()[el].toolTip;
    if (text.empty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), plainToolTip(text), this, logicalRect(skinBox(el)));
    }
    return true;
}

El MainWindow::elementAt(QPointF pos) const
{
    if (m_scale == 0)
        return El::Count;
    const QPointF skin = pos * (m_ratio / m_scale);
    const QPoint at(static_cast<int>(std::floor(skin.x())), static_cast<int>(std::floor(skin.y())));
    if (!QRect(QPoint(), m_skinSize).contains(at))
        return El::Count;
    // Later elements lie above earlier ones where they overlap (the colon
    // and the seconds).
    for (std::size_t i = kElCount; i-- > 0;) {
        const El el = static_cast<El>(i);
        if (!skinBox(el).contains(at))
            continue;
        if (elSpec(el).kind == ElKind::ImageButton && !m_shown[i].enabled)
            continue;
        return el;
    }
    return El::Count;
}

QPointF MainWindow::twipsIn(El el, const QMouseEvent* event) const
{
    // Measured from where the window was placed rather than from where the
    // platform last reported it: while a drag moves the window, reports lag
    // behind the moves, and the grabbed point would slip away from the
    // pointer. Where windows cannot place themselves, positions are local.
    QPointF pos = event->position();
    if (windowCanPlaceItself())
        pos = event->globalPosition() - QPointF(placedAt());
    if (el != El::Count)
        pos -= QPointF(skinBox(el).topLeft()) * (m_scale / m_ratio);
    return {pos.x() * twipsPerPixelX(), pos.y() * twipsPerPixelY()};
}

MouseButton MainWindow::buttonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return MouseButton::None;
    }
}

unsigned MainWindow::buttonsHeld(Qt::MouseButtons buttons)
{
    unsigned held = 0;
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
        if (buttons & b)
            held |= static_cast<unsigned>(buttonOf(b));
    return held;
}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    const MouseButton button = buttonOf(event->button());
    if (!m_player || button == MouseButton::None)
        return;
    m_lastPointer = event->globalPosition().toPoint();
    // Further presses while a button is held go where the first one went.
    if (!m_pressing) {
        followDesktopMove();
        m_pressing = true;
        m_pressed = elementAt(event->position());
    }
    const El el = m_pressed;
    const QPointF at = twipsIn(el, event);
    deliver([&] { m_player->pointerPress(el, button, at.x(), at.y()); });
    const bool passive = el == El::Count || elSpec(el).kind != ElKind::ImageButton;
    if (button == MouseButton::Left && passive && !windowCanPlaceItself() && windowHandle()) {
        // The compositor does not let a window move itself; it moves the
        // window for us and keeps the pointer until the drag ends.
        m_pressing = false;
        windowHandle()->startSystemMove();
    }
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    const unsigned held = buttonsHeld(event->buttons());
    if (!m_player || !m_pressing || held == 0)
        return;
    const QPointF at = twipsIn(m_pressed, event);
    deliver([&] { m_player->pointerMove(m_pressed, held, at.x(), at.y()); });
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    const MouseButton button = buttonOf(event->button());
    if (!m_player || !m_pressing || button == MouseButton::None)
        return;
    m_lastPointer = event->globalPosition().toPoint();
    const El el = m_pressed;
    const QPointF at = twipsIn(el, event);
    if (buttonsHeld(event->buttons()) == 0)
        m_pressing = false;
    deliver([&] { m_player->pointerRelease(el, button, at.x(), at.y()); });
    // The toolkit the player was designed for follows every release on the
    // pressed element with a click, whatever the button.
    if (elementAt(event->position()) == el)
        deliver([&] { m_player->pointerClick(el); });
}

// Wheel -----------------------------------------------------------------

void MainWindow::wheelEvent(QWheelEvent* event)
{
    if (!m_player || !m_volume || m_shutDown)
        return;
    // A notch is 120 eighths of a degree; a touchpad sends less at a time,
    // so the rest waits for more in the same direction.
    constexpr int kNotch = 120;
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    if ((delta > 0) != (m_wheelAngle > 0))
        m_wheelAngle = 0;
    m_wheelAngle += delta;
    const int notches = m_wheelAngle / kNotch;
    m_wheelAngle %= kNotch;
    event->accept();
    if (notches == 0)
        return;
    deliver([&] { m_volume->step(notches); });
    // Over the track display while the level changes; the track's own
    // tooltip comes back on the next hover.
    constexpr int kShownMs = 1500;
    const QRect track = logicalRect(skinBox(El::Track));
    QToolTip::showText(mapToGlobal(track.bottomLeft()), QString::fromStdString(m_volume->caption()), this, track,
                       kShownMs);
}

}  // namespace tolvane
