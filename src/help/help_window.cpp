#include "help/help_window.h"

#include "help/help_page.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace tolvane {

HelpWindow* HelpWindow::open(QWidget* owner)
{
    auto* help = owner ? owner->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!help)
        help = new HelpWindow(owner);
    if (!help->isVisible()) {
        // On the screen the player is on: beside the strip at a screen's
        // edge the window would hang off it.
        const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        if (screen)
            help->fitInto(screen->availableGeometry());
    }
    help->show();
    help->raise();
    help->activateWindow();
    return help;
}

HelpWindow::HelpWindow(QWidget* owner)
    : QTextBrowser(owner)
{
    // A window of its own even with an owner; a child window is transient
    // for the owner's, so it does not count for quitting on the last close.
    setWindowFlags(Qt::Window);
    setWindowTitle(QStringLiteral("Ayuda de Tolvane"));
    setOpenExternalLinks(false);
    const QFontMetrics metrics(font());
    resize(metrics.averageCharWidth() * 90, metrics.height() * 36);
    setSource(helpPageUrl());
}

void HelpWindow::fitInto(const QRect& area)
{
    // A tenth of the area is left for the window manager's frame.
    resize(size().boundedTo(area.size() * 0.9));
    move(area.center() - rect().center());
}

void HelpWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

bool HelpWindow::isPage(const QUrl& url) const
{
    return url.adjusted(QUrl::RemoveFragment) == helpPageUrl();
}

void HelpWindow::doSetSource(const QUrl& name, QTextDocument::ResourceType type)
{
    if (!isPage(source().resolved(name)))
        return;
    QTextBrowser::doSetSource(name, type);
}

QVariant HelpWindow::loadResource(int type, const QUrl& name)
{
    // Empty rather than null: for a null answer the document would read a
    // local file of that name itself.
    if (!isPage(source().resolved(name)))
        return QByteArray("");
    return QTextBrowser::loadResource(type, name);
}

}  // namespace tolvane
