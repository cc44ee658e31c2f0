#pragma once

#include <QTextBrowser>

namespace tolvane {

// The help page in a small window of the program's own: the page compiled
// into the program, shown by a text browser that never leaves it. The
// window is non-modal, so the player goes on running beside it, and it
// belongs to its owner: it stays above the owner, ends with it, and never
// keeps the program alive on its own.
class HelpWindow final : public QTextBrowser {
    Q_OBJECT

public:
    // Shows the owner's help window, raised and active, creating it on the
    // first call; later calls bring back the same window, where the reader
    // left it.
    static HelpWindow* open(QWidget* owner);

    explicit HelpWindow(QWidget* owner = nullptr);

protected:
    // Escape closes the window, as in any viewer.
    void keyPressEvent(QKeyEvent* event) override;
    // Only the page and its own sections are followed; any other link is
    // ignored, and nothing outside the compiled page is ever read.
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;
    QVariant loadResource(int type, const QUrl& name) override;

private:
    bool isPage(const QUrl& url) const;
    // Shrinks the window to fit `area` (a screen's free part) and puts it
    // all on it.
    void fitInto(const QRect& area);
};

}  // namespace tolvane
