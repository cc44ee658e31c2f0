// The help window: its caption, the compiled page with its keys and menu
// tables, one window reused, and no way out of the page.

#include "help/help_page.h"
#include "player/popup_menu.h"
#include "help/help_window.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

#include <memory>

namespace tolvane {
namespace {

QString cellText(QTextTable* table, int row, int column)
{
    QTextCursor cursor = table->cellAt(row, column).firstCursorPosition();
    cursor.setPosition(table->cellAt(row, column).lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return cursor.selectedText().simplified();
}

// The rows below the header of the table whose first header cell is
// `header`, each as its cells' texts.
std::vector<QStringList> tableRows(QTextDocument* document, const QString& header)
{
    for (QTextFrame* frame : document->rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table || cellText(table, 0, 0) != header)
            continue;
        std::vector<QStringList> rows;
        for (int row = 1; row < table->rows(); ++row) {
            QStringList cells;
            for (int column = 0; column < table->columns(); ++column)
                cells << cellText(table, row, column);
            rows.push_back(cells);
        }
        return rows;
    }
    return {};
}

struct Anchors {
    QStringList links;  // every href
    QStringList names;  // every anchor a link can name
};

Anchors anchorsOf(QTextDocument* document)
{
    Anchors found;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isAnchor())
                continue;
            if (!format.anchorHref().isEmpty() && !found.links.contains(format.anchorHref()))
                found.links << format.anchorHref();
            found.names << format.anchorNames();
        }
    }
    return found;
}

class HelpWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_owner = std::make_unique<QWidget>();
        m_owner->show();
        m_help = HelpWindow::open(m_owner.get());
        ASSERT_NE(m_help, nullptr);
    }

    std::unique_ptr<QWidget> m_owner;
    HelpWindow* m_help = nullptr;  // owned by m_owner
};

TEST_F(HelpWindowTest, OpensTheCompiledPageInAWindowOfItsOwn)
{
    EXPECT_EQ(m_help->windowTitle(), "Ayuda de Tolvane");
    EXPECT_TRUE(m_help->isVisible());
    EXPECT_TRUE(m_help->isWindow());
    EXPECT_EQ(m_help->windowModality(), Qt::NonModal);
    EXPECT_EQ(m_help->parentWidget(), m_owner.get());
    EXPECT_EQ(m_help->source(), helpPageUrl());
    EXPECT_EQ(m_help->documentTitle(), "Ayuda de Tolvane");
    EXPECT_TRUE(m_help->toPlainText().startsWith("Ayuda de Tolvane")) << "the page does not open with its heading";
}

TEST_F(HelpWindowTest, ListsEveryKey)
{
    const std::vector<QStringList> expected = {
        {"0 a 9"}, {". (punto)"}, {", (coma)"}, {"p"}, {"s"}, {"e"}, {"F1"},
    };
    const auto rows = tableRows(m_help->document(), "Tecla");
    ASSERT_EQ(rows.size(), expected.size()) << "the keys table is missing or has other rows";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first(), expected[i].first());
        EXPECT_FALSE(rows[i].value(1).isEmpty()) << "no action for " << expected[i].first().toStdString();
    }
}

TEST_F(HelpWindowTest, ListsTheMenuAsTheMenuShowsIt)
{
    const PopupMenu menu;
    std::vector<const MenuRow*> items;
    for (const MenuRow& item : menu.rows())
        if (item.caption != "-")
            items.push_back(&item);

    const auto rows = tableRows(m_help->document(), "Orden");
    ASSERT_EQ(rows.size(), items.size()) << "the menu table is missing or has other rows";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QString caption = QString::fromStdString(std::string(items[i]->caption));
        const qsizetype amp = caption.indexOf('&');
        const QString accessKey = amp >= 0 ? caption.mid(amp + 1, 1) : QString();
        caption.remove('&');
        EXPECT_TRUE(rows[i].first().startsWith(caption))
            << "row " << i << " is \"" << rows[i].first().toStdString() << "\", the menu shows \""
            << caption.toStdString() << "\"";
        EXPECT_EQ(rows[i].value(1), accessKey) << "access key of " << caption.toStdString();
        if (!items[i]->shortcutLabel.empty()) {
            EXPECT_TRUE(rows[i].first().contains(QString::fromStdString(std::string(items[i]->shortcutLabel))));
        }
    }
}

TEST_F(HelpWindowTest, OpeningAgainBringsBackTheSameWindow)
{
    m_help->close();
    ASSERT_FALSE(m_help->isVisible());
    EXPECT_EQ(HelpWindow::open(m_owner.get()), m_help);
    EXPECT_TRUE(m_help->isVisible());
    EXPECT_EQ(m_owner->findChildren<HelpWindow*>().size(), 1);
}

TEST_F(HelpWindowTest, EscapeClosesIt)
{
    QTest::keyClick(m_help, Qt::Key_Escape);
    EXPECT_FALSE(m_help->isVisible());
    EXPECT_EQ(HelpWindow::open(m_owner.get()), m_help);
    EXPECT_TRUE(m_help->isVisible());
}

// Also run on a screen scaled by 2, where the page's usual size does not fit.
TEST(HelpWindowPlace, FitsTheScreenItOpensOn)
{
    QWidget owner;
    const QRect free = owner.screen()->availableGeometry();
    // Where the player stands: at the top, 250 pixels from the right edge.
    owner.setGeometry(free.right() - 250, free.top(), 183, 23);
    owner.show();
    HelpWindow* help = HelpWindow::open(&owner);
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(free.contains(help->geometry()))
        << "the help window lies at " << help->geometry().x() << "," << help->geometry().y() << " "
        << help->width() << "x" << help->height() << ", the screen's free area is " << free.width() << "x"
        << free.height();
    EXPECT_GT(help->width(), free.width() / 3) << "shrunk further than the screen asks";
}

TEST_F(HelpWindowTest, EveryLinkNamesASectionOfThePage)
{
    const Anchors anchors = anchorsOf(m_help->document());
    ASSERT_FALSE(anchors.links.isEmpty());
    for (const QString& link : anchors.links) {
        ASSERT_TRUE(link.startsWith('#')) << link.toStdString() << " leads out of the page";
        EXPECT_TRUE(anchors.names.contains(link.mid(1))) << link.toStdString() << " names no section";
    }
}

TEST_F(HelpWindowTest, FollowsItsOwnLinksFromTheKeyboard)
{
    QSignalSpy clicked(m_help, &QTextBrowser::anchorClicked);
    QTest::keyClick(m_help, Qt::Key_Tab);
    QTest::keyClick(m_help, Qt::Key_Return);
    ASSERT_EQ(clicked.size(), 1) << "no link took the keyboard";
    QUrl expected = helpPageUrl();
    expected.setFragment(clicked.at(0).at(0).toUrl().fragment());
    EXPECT_EQ(m_help->source(), expected);
    EXPECT_GT(m_help->verticalScrollBar()->value(), 0) << "the page did not move to the section";
}

TEST_F(HelpWindowTest, GoesNowhereElse)
{
    QTemporaryFile local;
    ASSERT_TRUE(local.open());
    local.write("<html><body><h1>Elsewhere</h1></body></html>");
    local.close();

    const QString page = m_help->toPlainText();
    for (const QUrl& elsewhere : {QUrl("https://example.org/"), QUrl::fromLocalFile(local.fileName()),
                                  QUrl("qrc:/skin/cdicon"), QUrl("mailto:someone@example.org")}) {
        SCOPED_TRACE(elsewhere.toString().toStdString());
        m_help->setSource(elsewhere);
        EXPECT_EQ(m_help->source(), helpPageUrl());
        EXPECT_EQ(m_help->toPlainText(), page);
        EXPECT_FALSE(m_help->document()->resource(QTextDocument::HtmlResource, elsewhere).toByteArray().contains("Elsewhere"));
    }
    EXPECT_TRUE(m_help->document()->resource(QTextDocument::HtmlResource, helpPageUrl()).isValid());
}

}  // namespace
}  // namespace tolvane
