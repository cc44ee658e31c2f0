#include "window/face_accessible.h"

#include "window/main_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <array>
#include <bitset>
#include <iterator>
#include <string>

namespace tolvane {

namespace {

enum class Kind : std::uint8_t { Button, Label, Light };

// What an assistive tool sees, in reading order: the top row, then the
// second. The minutes, the colon and the seconds read as one time label.
struct Item {
    El el;
    Kind kind;
    const char* what;  // labels and the light: what they show, read after their text
};

constexpr Item kItems[] = {
    {El::Previous, Kind::Button, nullptr},  {El::Next, Kind::Button, nullptr},
    {El::Play, Kind::Button, nullptr},      {El::Stop, Kind::Button, nullptr},
    {El::Eject, Kind::Button, nullptr},     {El::Track, Kind::Label, "Pista"},
    {El::LayoutSwitch, Kind::Button, nullptr}, {El::Minimize, Kind::Button, nullptr},
    {El::Close, Kind::Button, nullptr},     {El::Rewind, Kind::Button, nullptr},
    {El::FastForward, Kind::Button, nullptr}, {El::Indicator, Kind::Light, "Estado"},
    {El::Minutes, Kind::Label, "Tiempo"},   {El::Repeat, Kind::Button, nullptr},
};
constexpr int kItemCount = static_cast<int>(std::size(kItems));

QString nameOf(El el, const Face& face)
{
    const Pic shown = face[el].picture;
    switch (el) {
    case El::Previous: return QStringLiteral("Pista anterior");
    case El::Next: return QStringLiteral("Pista siguiente");
    case El::Play:
        // The button shows what its click does.
        return shown == Pic::pausearr || shown == Pic::pausedis ? QStringLiteral("Pausa")
                                                                : QStringLiteral("Reproducir");
    case El::Stop: return QStringLiteral("Detener");
    case El::Eject: return QStringLiteral("Expulsar");
    case El::LayoutSwitch: return QStringLiteral("Segunda fila");
    case El::Minimize: return QStringLiteral("Minimizar");
    case El::Close: return QStringLiteral("Cerrar");
    case El::Rewind: return QStringLiteral("Retroceder");
    case El::FastForward: return QStringLiteral("Avanzar");
    case El::Repeat: return QStringLiteral("Repetir");
    case El::Track: return QString::fromStdString(face[El::Track].caption);
    case El::Minutes:
        return QString::fromStdString(face[El::Minutes].caption + face[El::Colon].caption + face[El::Seconds].caption);
    case El::Indicator:
        switch (shown) {
        case Pic::IndNoCD: return QStringLiteral("Sin disco");
        case Pic::IndPause: return QStringLiteral("En pausa");
        case Pic::IndPlay: return QStringLiteral("Reproduciendo");
        default: return QStringLiteral("Detenido");
        }
    case El::Colon:
    case El::Seconds:
    case El::Count: break;
    }
    return {};
}

// The states that change while the player runs.
struct Seen {
    QString name;
    bool disabled = false, invisible = false, checked = false;
};

class ElementAccessible;

// The window as a frame that holds the face's items.
class FaceAccessible final : public QAccessibleWidget {
public:
    explicit FaceAccessible(MainWindow* window);
    ~FaceAccessible() override;

    int childCount() const override { return kItemCount; }
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    // What the items are read from, as last seen: an item is read again
    // only when its own element, or what every item depends on, changed.
    struct ElementLook {
        Pic picture = Pic::Count;
        bool usable = true;
        std::string caption;
    };
    using Changed = std::bitset<kElCount>;
    // The elements whose look changed since the last call, all of them when
    // the window's height or visibility did; the new look is kept.
    Changed takeChanges();
    void announceChanges();
    // The button the keyboard's focus went to, as a focus event.
    void announceFocus();

    MainWindow* m_window;
    std::array<QAccessible::Id, kItemCount> m_ids{};  // the items, owned by the accessibility cache
    std::array<Seen, kItemCount> m_seen;
    std::array<ElementLook, kElCount> m_looks;
    int m_height = -1;  // twips; -1: no face seen yet
    bool m_visible = false;
    QMetaObject::Connection m_watch;
    QMetaObject::Connection m_focusWatch;
};

// One item of the face. Not an object of its own: the window paints it, and
// the item reads it from the face model.
class ElementAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ElementAccessible(MainWindow* window, const Item& item)
        : m_window(window)
        , m_item(item)
    {
    }

    bool isValid() const override { return m_window && m_window->face(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_window ? m_window->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_window); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return nameOf(m_item.el, *m_window->face());
        if (t == QAccessible::Description && m_item.what)
            return QString::fromLatin1(m_item.what);
        return {};
    }

    QRect rect() const override
    {
        if (!m_window)
            return {};
        QRect area = m_window->elementRect(m_item.el);
        if (m_item.el == El::Minutes)
            area |= m_window->elementRect(El::Colon) | m_window->elementRect(El::Seconds);
        return QRect(m_window->mapToGlobal(area.topLeft()), area.size());
    }

    QAccessible::Role role() const override
    {
        switch (m_item.kind) {
        case Kind::Button:
            // The two switches keep a state of their own. Qt's AT-SPI bridge
            // has no toggle button: a check box is its two-state control.
            return m_item.el == El::Repeat || m_item.el == El::LayoutSwitch ? QAccessible::CheckBox
                                                                              : QAccessible::Button;
        case Kind::Label: return QAccessible::StaticText;
        case Kind::Light: return QAccessible::Graphic;
        }
        return QAccessible::NoRole;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const Face& face = *m_window->face();
        // The second row lies below the compact window's edge: not seen.
        s.invisible = !m_window->isVisible() || elSpec(m_item.el).top >= face.height;
        s.offscreen = s.invisible;
        if (m_item.kind != Kind::Button)
            return s;
        // What the user can do: a seek greys the picture for a moment only.
        s.disabled = !face[m_item.el].usable;
        s.focusable = true;
        s.focused = m_window->keyFocus() == m_item.el && m_window->hasFocus();
        if (m_item.el == El::Repeat) {
            s.checkable = true;
            const Pic shown = face[El::Repeat].picture;
            s.checked = shown == Pic::reptrue || shown == Pic::rep1ab;
        } else if (m_item.el == El::LayoutSwitch) {
            s.checkable = true;
            s.checked = face.height > kCompactHeight;
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface && m_item.kind == Kind::Button)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    void doAction(const QString& action) override
    {
        if (action != pressAction() || !isValid())
            return;
        // A button the user cannot use, or a hidden one, takes no press.
        const QAccessible::State s = state();
        if (!s.disabled && !s.invisible)
            m_window->clickElement(m_item.el);
    }

    Seen seen() const
    {
        const QAccessible::State s = state();
        return {text(QAccessible::Name), bool(s.disabled), bool(s.invisible), bool(s.checked)};
    }

private:
    QPointer<MainWindow> m_window;
    Item m_item;
};

FaceAccessible::FaceAccessible(MainWindow* window)
    : QAccessibleWidget(window, QAccessible::Window)
    , m_window(window)
{
    takeChanges();
    for (int i = 0; i < kItemCount; ++i) {
        auto* item = new ElementAccessible(window, kItems[i]);
        m_ids[i] = QAccessible::registerAccessibleInterface(item);
        m_seen[i] = item->seen();
    }
    // Every change of the face comes after a call into the player.
    m_watch = QObject::connect(window, &MainWindow::delivered, window, [this] { announceChanges(); });
    m_focusWatch = QObject::connect(window, &MainWindow::keyFocusMoved, window, [this] { announceFocus(); });
}

QAccessibleInterface* FaceAccessible::focusChild() const
{
    if (!m_window->hasFocus())
        return nullptr;
    for (int i = 0; i < kItemCount; ++i)
        if (kItems[i].el == m_window->keyFocus())
            return child(i);
    return nullptr;
}

void FaceAccessible::announceFocus()
{
    if (QAccessibleInterface* item = focusChild()) {
        QAccessibleEvent event(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

FaceAccessible::~FaceAccessible()
{
    QObject::disconnect(m_watch);
    QObject::disconnect(m_focusWatch);
    for (const QAccessible::Id id : m_ids)
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* FaceAccessible::child(int index) const
{
    return index >= 0 && index < kItemCount ? QAccessible::accessibleInterface(m_ids[index]) : nullptr;
}

int FaceAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (int i = 0; i < kItemCount; ++i)
        if (QAccessible::accessibleInterface(m_ids[i]) == child)
            return i;
    return -1;
}

QAccessibleInterface* FaceAccessible::childAt(int x, int y) const
{
    for (int i = 0; i < kItemCount; ++i) {
        QAccessibleInterface* item = child(i);
        if (item && !item->state().invisible && item->rect().contains(x, y))
            return item;
    }
    return nullptr;
}

FaceAccessible::Changed FaceAccessible::takeChanges()
{
    Changed changed;
    const Face* face = m_window->face();
    if (!face) {
        m_height = -1;
        return changed.set();
    }
    const bool visible = m_window->isVisible();
    if (face->height != m_height || visible != m_visible) {
        m_height = face->height;
        m_visible = visible;
        changed.set();
    }
    for (std::size_t i = 0; i < kElCount; ++i) {
        const Element& e = face->elements[i];
        ElementLook& look = m_looks[i];
        if (e.picture == look.picture && e.usable == look.usable && e.caption == look.caption)
            continue;
        look = {e.picture, e.usable, e.caption};
        changed.set(i);
    }
    return changed;
}

void FaceAccessible::announceChanges()
{
    const Changed looks = takeChanges();
    if (looks.none())
        return;
    auto touched = [&looks](El el) { return looks.test(static_cast<std::size_t>(el)); };
    for (int i = 0; i < kItemCount; ++i) {
        const El el = kItems[i].el;
        if (!touched(el) && !(el == El::Minutes && (touched(El::Colon) || touched(El::Seconds))))
            continue;
        auto* item = static_cast<ElementAccessible*>(child(i));
        if (!item)
            continue;
        const Seen now = item->seen();
        Seen& was = m_seen[i];
        if (now.name != was.name) {
            QAccessibleEvent event(item, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
        // One state to an event: AT-SPI bridges forward only the first
        // they know of an event's states, and the second row's coming into
        // view and going out of it as a show and a hide.
        auto announceState = [item](auto setChanged) {
            QAccessible::State changed;
            setChanged(changed);
            QAccessibleStateChangeEvent event(item, changed);
            QAccessible::updateAccessibility(&event);
        };
        if (now.disabled != was.disabled)
            announceState([](QAccessible::State& changed) { changed.disabled = true; });
        if (now.checked != was.checked)
            announceState([](QAccessible::State& changed) { changed.checked = true; });
        if (now.invisible != was.invisible) {
            QAccessibleEvent event(item, now.invisible ? QAccessible::ObjectHide : QAccessible::ObjectShow);
            QAccessible::updateAccessibility(&event);
        }
        was = now;
    }
}

QAccessibleInterface* faceFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String(MainWindow::staticMetaObject.className()))
        return nullptr;
    auto* window = qobject_cast<MainWindow*>(object);
    return window ? new FaceAccessible(window) : nullptr;
}

}  // namespace

void installFaceAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(faceFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace tolvane
