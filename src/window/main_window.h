#pragma once

#include "common/log.h"
#include "player/call_queue.h"
#include "player/face.h"
#include "player/host.h"
#include "player/player.h"
#include "player/volume.h"
#include "skin/display_font.h"
#include "skin/skin.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QTimer;

namespace tolvane {

// The player's window: a borderless strip that draws the face model from
// the skin pictures and hands pointer events, timer ticks and menu choices
// to the player. It keeps no player state of its own.
//
// The face is laid out in skin pixels (kTwipsPerSkinPixel twips each), and
// every skin pixel is drawn as a square of `pixelScale()` device pixels:
// the largest whole factor the screen's device pixel ratio allows, so the
// pixel art is never resampled by a fraction and never blurred. On a
// 96-DPI screen without scaling the window is 183 x 23 (compact) or
// 183 x 43 (extended) pixels.
class MainWindow final : public QWidget, public Host, public CallQueue {
    Q_OBJECT

public:
    // `log` hears what the window cannot show (a skin picture missing).
    explicit MainWindow(Log& log = silentLog(), QWidget* parent = nullptr);
    ~MainWindow() noexcept override;

    // The player whose face this window shows and whose entry points get
    // its events. Call once, before the player's startup (which shows the
    // window through placeWindow); the window stays hidden until then.
    void attach(Player& player);
    // The sound level the mouse wheel turns over the strip.
    void attachVolume(Volume& volume) { m_volume = &volume; }

    // Brings the window in line with the face model: size, position,
    // background, every element's picture and caption, enabled states,
    // visibility, on-top state and the five timers. Redraws only the
    // elements whose picture or caption changed.
    void render();

    // Host
    TwipsRect primaryScreen() const override;
    int twipsPerPixelX() const override;
    bool onAScreen(const TwipsRect& area) const override;
    void placeWindow(bool onTop) override;
    void showFailure(const std::string& title, const std::string& text, const std::string& detail) override;
    void openHelp() override;
    std::optional<MenuChoice> chooseFromMenu(const PopupMenu& menu) override;
    void minimize() override;
    // Queued: the close runs from the event loop once no call into the
    // player is under way, the player's shutdown with it. During
    // startPlayer() it ends the window startup shows instead, and the close
    // follows once startup has returned.
    void requestClose() override;
    // Runs the player's startup; what it returns. A close requested during
    // it ends a message startup shows at once, rather than at its OK.
    bool startPlayer(bool playWhenStopped);

    // Calls from outside the window (the desktop's media controls) take the
    // window's own way into the player: at once when no call is under way,
    // else once the call under way (a modal menu) is over; never after the
    // shutdown. The face is rendered after each.
    void deliverWhenIdle(std::function<void()> call) override;
    bool callUnderWay() const override { return m_delivering > 0; }
    // Shows the window, restored if minimized, above the others and active.
    void bringToFront();

signals:
    // After every call into the player, once the face is rendered.
    void delivered();

public:

    // What the window shows, as last rendered: the source an element shows
    // (Pic::Count for labels), and the whole face at device resolution.
    Pic shownPicture(El el) const { return m_shown[index(el)].picture; }
    const QImage& faceImage() const { return m_canvas; }
    int pixelScale() const { return m_scale; }
    // The element under a point of the window (logical pixels); El::Count
    // for the background. A disabled image button is not there: the point
    // belongs to what lies beneath it, so it still drags and opens the menu.
    El elementAt(QPointF pos) const;

    // For the face's accessible objects: the face the player keeps (none
    // before attach), where an element lies (logical pixels in the window),
    // and a press of an element as Player::pressButton() takes it,
    // delivered as calls from outside are.
    const Face* face() const { return m_player ? &m_player->face() : nullptr; }
    QRect elementRect(El el) const { return m_scale > 0 ? logicalRect(skinBox(el)) : QRect(); }
    void clickElement(El el);

    // The button the keyboard's focus is on (Tab and Shift+Tab move it in
    // the buttons' visual order, Space presses it); El::Count for none. The
    // player's own keys act wherever it is.
    El keyFocus() const { return m_keyFocus; }
    // Whether a button can hold that focus now: shown in the layout and
    // usable (as a screen reader sees it: not greyed but for a passing seek).
    bool takesKeyFocus(El el) const;

signals:
    // The keyboard's focus went to another button.
    void keyFocusMoved();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Every key typed into this window or any widget in it comes here
    // first, so that no widget with the focus keeps one from the player.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shown {
        Pic picture = Pic::Count;
        std::string caption;
        bool enabled = true;
    };

    static std::size_t index(El el) { return static_cast<std::size_t>(el); }
    static QRect skinBox(El el);
    QRect logicalRect(const QRect& skin) const;
    int twipsPerPixelY() const;
    void followDesktopMove();
    QPoint placedAt() const;  // logical pixels, from the face's position
    bool windowCanPlaceItself() const;

    void applyScale();
    void applyGeometry();
    void applyElements();
    void applyWindowState();
    void applyTimers();
    void applyOnTop(bool onTop);
    void drawArea(const QRect& skinArea);
    // A label's caption drawn in its box's size on a transparent picture.
    const QImage& labelText(El el, const std::string& caption);
    // The same in the label font, for a caption the display font lacks.
    QImage textInLabelFont(El el, const std::string& caption, QSize size);

    template <typename Call>
    void deliver(Call&& call);
    void closeWhenIdle();
    void runWaitingCalls();

    void moveKeyFocus(bool forward);
    QPointF twipsIn(El el, const QMouseEvent* event) const;
    static MouseButton buttonOf(Qt::MouseButton button);
    static unsigned buttonsHeld(Qt::MouseButtons buttons);

    Player* m_player = nullptr;
    Skin m_skin;
    DisplayFont m_displayFont;
    std::optional<QFont> m_labelFont;  // for a caption the display font lacks, found when first needed
    std::array<QTimer*, kTimerCount> m_timers{};
    std::array<unsigned, kTimerCount> m_countdowns{};  // TimerState::countdowns as last applied

    // What was last rendered.
    double m_ratio = 0;  // device pixel ratio the canvas was drawn for
    int m_scale = 0;     // device pixels per skin pixel
    QImage m_skinFace;   // the face in skin pixels
    QImage m_canvas;     // the same in device pixels
    QSize m_skinSize;    // the window in skin pixels
    Pic m_background = Pic::Count;
    std::array<Shown, kElCount> m_shown;
    std::array<std::map<std::string, QImage>, kElCount> m_labelTexts;  // labelText(), by caption
    bool m_placed = false;
    int m_left = 0, m_top = 0;  // twips
    bool m_seenVisible = false, m_seenOnTop = false;

    // The element that took the first press, until every button is up.
    bool m_pressing = false;
    El m_pressed = El::Count;
    QPoint m_lastPointer;  // global, for the popup menu

    int m_delivering = 0;  // calls into the player under way, nested ones included
    bool m_closeRequested = false;
    bool m_inStartup = false;
    std::deque<std::function<void()>> m_waitingCalls;  // from deliverWhenIdle
    bool m_shutDown = false;  // a desktop may ask again once the window has closed

    El m_keyFocus = El::Count;

    Volume* m_volume = nullptr;
    int m_wheelAngle = 0;  // eighths of a degree turned short of a whole notch
};

}  // namespace tolvane
