// SPDX-License-Identifier: GPL-3.0-or-later

#include "BookOpener.h"
#include "CatalogueModel.h"
#include "CatalogueTreeView.h"
#include "Form1.h"
#include "ImportWait.h"
#include "TempDirectory.h"
#include "app/MessageBox.h"
#include "catalogue/Catalogue.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using vellora::Catalogue;
using vellora::CatalogueNode;
using vellora::app::BookOpener;
using vellora::app::CatalogueModel;
using vellora::app::CatalogueTreeView;
using vellora::app::MessageBox;
using vellora::test::TempDirectory;

class DesktopGesturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageBox::clearAnswers();
        MessageBox::takeShown();
        BookOpener::setRecording(true);
        form = std::make_unique<TForm1>(dir.pathOf("vellora"));
        tree = form->findChild<QTreeView*>("Tree");
        ASSERT_NE(tree, nullptr);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override
    {
        EXPECT_TRUE(MessageBox::takeShown().empty()) << "a box no test expected";
        BookOpener::setRecording(false);
        BookOpener::takeOpened();
        // The close saves beside the test's executable path, in the temporary directory.
        form->close();
        MessageBox::takeShown();
    }

    Catalogue& catalogue() { return form->catalogue(); }
    QModelIndex indexOf(const CatalogueNode* node) const { return form->model()->indexOf(node); }
    const CatalogueNode* current() const { return CatalogueModel::nodeAt(tree->currentIndex()); }
    std::string currentText() const { return current() ? std::string(current()->text()) : "(none)"; }
    QToolBar* findBar() const { return form->findChild<QToolBar*>("FindBar"); }
    QLineEdit* findText() const { return form->findChild<QLineEdit*>("FindText"); }
    QString findNote() const { return form->findChild<QLabel*>("FindNote")->text(); }

    TempDirectory dir;
    std::unique_ptr<TForm1> form;
    QTreeView* tree = nullptr;
};

// Authors of many books, all collapsed, so that most matches lie under closed levels.
class FindInTheWindow : public DesktopGesturesTest
{
protected:
    void SetUp() override
    {
        DesktopGesturesTest::SetUp();
        for (int author = 0; author < 60; ++author) {
            CatalogueNode* node = catalogue().appendNode(nullptr, "Author " + std::to_string(author));
            CatalogueNode* series = catalogue().appendNode(node, "Series");
            for (int book = 0; book < 5; ++book)
                catalogue().appendBook(series, "Book " + std::to_string(book), "/b.txt");
        }
        needle = catalogue().appendBook(
            catalogue().child(catalogue().child(catalogue().topLevel(40), 0), 0), "Needle one", "/n1.txt");
        catalogue().appendBook(catalogue().topLevel(10), "Needle two", "/n2.txt");
        tree->setCurrentIndex(indexOf(catalogue().topLevel(20)));
        tree->setFocus();
    }

    void openBar() { QTest::keyClick(tree, Qt::Key_F, Qt::ControlModifier); }

    CatalogueNode* needle = nullptr;
};

TEST_F(FindInTheWindow, CtrlFOpensTheBarUnderTheTreeAndNoMenuChanges)
{
    ASSERT_NE(findBar(), nullptr);
    EXPECT_TRUE(findBar()->isHidden());
    std::vector<QString> menuItems;
    for (QMenu* menu : form->menuBar()->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            menuItems.push_back(action->objectName());

    openBar();
    EXPECT_FALSE(findBar()->isHidden());
    EXPECT_EQ(form->toolBarArea(findBar()), Qt::BottomToolBarArea);
    EXPECT_GT(findBar()->geometry().top(), tree->geometry().bottom() - 1);
    EXPECT_EQ(form->centralWidget(), tree);
    EXPECT_EQ(QApplication::focusWidget(), findText());

    std::vector<QString> after;
    for (QMenu* menu : form->menuBar()->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            after.push_back(action->objectName());
    EXPECT_EQ(after, menuItems);
    // And the bar is not offered among the window's bars to show or hide.
    EXPECT_FALSE(findBar()->toggleViewAction()->isVisible());
}

TEST_F(FindInTheWindow, TypingOpensTheCollapsedLevelsAndScrollsToTheNode)
{
    openBar();
    QTest::keyClicks(findText(), "needle");
    EXPECT_EQ(current(), needle);
    EXPECT_TRUE(tree->isExpanded(indexOf(needle->parent())));
    EXPECT_TRUE(tree->isExpanded(indexOf(needle->parent()->parent())));
    EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualRect(indexOf(needle))));
    EXPECT_EQ(tree->selectionModel()->selectedIndexes(), QModelIndexList {indexOf(needle)});
    EXPECT_EQ(findNote(), "");
}

TEST_F(FindInTheWindow, F3AndShiftF3StepAndWrapWithANoteAndNoMatchSaysSo)
{
    openBar();
    QTest::keyClicks(findText(), "NEEDLE");
    ASSERT_EQ(currentText(), "Needle one");
    QTest::keyClick(findText(), Qt::Key_F3);
    EXPECT_EQ(currentText(), "Needle two");
    EXPECT_EQ(findNote(), "Reached the end, continued from the top");
    QTest::keyClick(findText(), Qt::Key_Return);
    EXPECT_EQ(currentText(), "Needle one");
    EXPECT_EQ(findNote(), "");
    QTest::keyClick(findText(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(currentText(), "Needle two");
    EXPECT_EQ(findNote(), "");
    QTest::keyClick(findText(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(currentText(), "Needle one");
    EXPECT_EQ(findNote(), "Reached the top, continued from the end");
    // F3 goes on from the tree too.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F3);
    EXPECT_EQ(currentText(), "Needle two");
    EXPECT_EQ(findNote(), "Reached the end, continued from the top");

    QTest::keyClicks(findText(), "x");
    EXPECT_EQ(findNote(), "No match");
    EXPECT_EQ(currentText(), "Needle two");
}

TEST_F(FindInTheWindow, EscapeClosesTheBarAndTheTreeHasTheFocusAgain)
{
    openBar();
    QTest::keyClick(findText(), Qt::Key_Escape);
    EXPECT_TRUE(findBar()->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), tree);
}

// The selection is drawn only while the tree has the focus, but the bar's hit is the selection: it is drawn while
// the focus is in the bar too, as it is once the bar has closed.
TEST_F(FindInTheWindow, TheHitIsDrawnWhileTheBarHasTheFocus)
{
    const auto drawnSelected = [this](const QModelIndex& index) {
        const QImage shown = tree->viewport()->grab().toImage();
        const QRect row = tree->visualRect(index);
        // Right of the text, inside the row: background only, selection colour or not.
        const QColor pixel = shown.pixelColor(tree->viewport()->width() - 4, row.center().y());
        // The style may shade the focused row a little.
        const QColor highlight = tree->palette().color(QPalette::Active, QPalette::Highlight);
        return std::abs(pixel.red() - highlight.red()) + std::abs(pixel.green() - highlight.green())
            + std::abs(pixel.blue() - highlight.blue())
            < 24;
    };
    openBar();
    QTest::keyClicks(findText(), "needle");
    ASSERT_EQ(current(), needle);
    ASSERT_EQ(QApplication::focusWidget(), findText());
    EXPECT_TRUE(drawnSelected(indexOf(needle)));
    QTest::keyClick(findText(), Qt::Key_Escape);
    ASSERT_EQ(QApplication::focusWidget(), tree);
    EXPECT_TRUE(drawnSelected(indexOf(needle)));

    // Elsewhere (here the tree without the window's focus) the selection is not drawn, as before.
    auto* elsewhere = new QLineEdit(form.get());
    form->statusBar()->addWidget(elsewhere);
    elsewhere->show();
    elsewhere->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), elsewhere);
    EXPECT_FALSE(drawnSelected(indexOf(needle)));
}

// Typing a longer text or going to the next hit closes the branches opened for the hit left behind; a branch the
// person had open stays open, and so does what leads to the hit the bar closes on.
TEST_F(FindInTheWindow, BranchesOpenedOnlyForAHitLeftBehindCloseAgain)
{
    CatalogueNode* author40 = catalogue().topLevel(40);
    CatalogueNode* series40 = author40->child(0);
    CatalogueNode* book40 = series40->child(0);
    CatalogueNode* author10 = catalogue().topLevel(10);
    tree->expand(indexOf(author40));

    openBar();
    QTest::keyClicks(findText(), "Needle ");
    ASSERT_EQ(current(), needle);
    EXPECT_TRUE(tree->isExpanded(indexOf(series40)));
    EXPECT_TRUE(tree->isExpanded(indexOf(book40)));

    QTest::keyClicks(findText(), "t");
    ASSERT_EQ(currentText(), "Needle two");
    EXPECT_TRUE(tree->isExpanded(indexOf(author10)));
    EXPECT_FALSE(tree->isExpanded(indexOf(series40))) << "opened only for the first hit";
    EXPECT_FALSE(tree->isExpanded(indexOf(book40)));
    EXPECT_TRUE(tree->isExpanded(indexOf(author40))) << "the person's own branch";

    // F3 back to the first: its branches open again, and the second's close.
    QTest::keyClick(findText(), Qt::Key_Backspace);
    QTest::keyClick(findText(), Qt::Key_F3);
    ASSERT_EQ(current(), needle);
    EXPECT_TRUE(tree->isExpanded(indexOf(book40)));
    EXPECT_FALSE(tree->isExpanded(indexOf(author10)));

    QTest::keyClick(findText(), Qt::Key_Escape);
    EXPECT_TRUE(tree->isExpanded(indexOf(series40))) << "what leads to the hit the bar closed on stays open";
    EXPECT_TRUE(tree->isExpanded(indexOf(book40)));
    EXPECT_EQ(current(), needle);
}

// A text that ends up finding nothing leaves only hits behind: the bar closes what it opened for them and goes
// back to where the search began.
TEST_F(FindInTheWindow, ClosingOnATextThatFindsNothingClosesWhatTheSearchOpenedAndGoesBack)
{
    const CatalogueNode* from = current();
    openBar();
    QTest::keyClicks(findText(), "Needle o");
    ASSERT_EQ(current(), needle);
    QTest::keyClicks(findText(), "x");
    ASSERT_EQ(findNote(), "No match");
    QTest::keyClick(findText(), Qt::Key_Escape);
    EXPECT_FALSE(tree->isExpanded(indexOf(catalogue().topLevel(40))));
    EXPECT_FALSE(tree->isExpanded(indexOf(needle->parent())));
    EXPECT_EQ(current(), from);
    EXPECT_EQ(tree->selectionModel()->selectedIndexes(), QModelIndexList {indexOf(from)});
}

// Keys pressed one after the other count as typed in quick succession however slowly a loaded machine runs the
// test: while this lives, the interval in which keys make one text is longer than any test takes.
class QuickTyping
{
public:
    QuickTyping() { QApplication::setKeyboardInputInterval(kLong); }
    ~QuickTyping() { QApplication::setKeyboardInputInterval(m_old); }
    QuickTyping(const QuickTyping&) = delete;
    QuickTyping& operator=(const QuickTyping&) = delete;

    // Types text into widget after a pause longer than the interval: for its first key the interval is none, and
    // a moment has passed since the key before.
    static void afterAPause(QWidget* widget, const QString& text)
    {
        QApplication::setKeyboardInputInterval(0);
        QTest::qSleep(2);
        QTest::keyClicks(widget, text.left(1));
        QApplication::setKeyboardInputInterval(kLong);
        QTest::keyClicks(widget, text.mid(1));
    }

private:
    static constexpr int kLong = 24 * 60 * 60 * 1000;
    const int m_old = QApplication::keyboardInputInterval();
};

TEST_F(FindInTheWindow, TypingInTheTreeJumpsToTheNextShownNodeThatBeginsWithIt)
{
    const QuickTyping quickly;
    tree->setCurrentIndex(indexOf(catalogue().topLevel(0)));
    QTest::keyClicks(tree, "author 4");
    EXPECT_EQ(currentText(), "Author 4");
    // The books under the closed levels are not looked at: the shown nodes only.
    QuickTyping::afterAPause(tree, "needle");
    EXPECT_EQ(currentText(), "Author 4");
    tree->expand(indexOf(catalogue().topLevel(10)));
    QuickTyping::afterAPause(tree, "NEE");
    EXPECT_EQ(currentText(), "Needle two");

    // From a current node that a collapse has hidden, a search that finds nothing still ends.
    tree->setCurrentIndex(indexOf(needle));
    tree->collapse(indexOf(catalogue().topLevel(40)));
    QuickTyping::afterAPause(tree, "qw");
    EXPECT_EQ(current(), needle);
}

// The next shown node from the current one on that begins with the typed text, as a person reads the tree:
// Qt's decoded texts, its case-insensitive comparison and its walk over the shown rows.
QModelIndex expectedHit(const QTreeView& view, const QModelIndex& current, const QString& looked, bool skipCurrent)
{
    const QModelIndex first = view.model()->index(0, 0);
    const auto below = [&](const QModelIndex& i) {
        const QModelIndex next = view.indexBelow(i);
        return next.isValid() ? next : first;
    };
    const QModelIndex start = skipCurrent ? below(current) : current;
    QModelIndex i = start;
    do {
        if (i.data().toString().startsWith(looked, Qt::CaseInsensitive))
            return i;
        i = below(i);
    } while (i != start);
    return current;
}

TEST(CatalogueTreeViewSearch, GoesToTheNextShownNodeThatBeginsWithTheTypedText)
{
    const QuickTyping quickly;
    std::mt19937 random(11);
    const char* const words[] = {"Ab", "ab", "Abc", "b", "Ba", "bb", "\xC0\xE1", "\xE0\xC1"}; // Аб, аБ
    const QString keys[] = {"a", "b", "c", QString::fromUtf8("а"), QString::fromUtf8("Б"), "x"};
    for (int round = 0; round < 60; ++round) {
        Catalogue catalogue;
        std::vector<CatalogueNode*> nodes;
        for (int i = 0; i < 40; ++i) {
            CatalogueNode* parent = nodes.empty() || random() % 3 == 0 ? nullptr : nodes[random() % nodes.size()];
            nodes.push_back(catalogue.appendNode(parent, words[random() % std::size(words)]));
        }
        CatalogueModel model(catalogue);
        CatalogueTreeView view;
        view.setModel(&model);
        for (CatalogueNode* node : nodes) {
            if (random() % 2)
                view.expand(model.indexOf(node));
        }
        // Only a shown node can be current when a person types.
        std::vector<QModelIndex> shown;
        for (QModelIndex i = model.index(0, 0); i.isValid(); i = view.indexBelow(i))
            shown.push_back(i);
        view.setCurrentIndex(shown[random() % shown.size()]);
        // Keys in quick succession: the first starts a text after the current node, the next ones add to it
        // from the current node on, and a key repeated steps on with that key alone.
        QString typed;
        for (int press = 0; press < 4; ++press) {
            const QString key = keys[random() % std::size(keys)];
            typed += key;
            const bool repeated = typed.size() > 1 && typed.count(typed.back()) == typed.size();
            const QModelIndex expected
                = expectedHit(view, view.currentIndex(), repeated ? typed.left(1) : typed, press == 0 || repeated);
            view.keyboardSearch(key);
            ASSERT_EQ(view.currentIndex(), expected)
                << "round " << round << " press " << press << " typed " << typed.toStdString();
        }
    }
}

class OpenABook : public DesktopGesturesTest
{
protected:
    void SetUp() override
    {
        DesktopGesturesTest::SetUp();
        author = catalogue().appendNode(nullptr, "Author");
        book = catalogue().appendBook(author, "Book", dir.write("caf\xE9 #1.txt", "text"));
        gone = catalogue().appendBook(author, "Gone", dir.pathOf("gone.txt"));
        catalogue().appendNode(author, "Series");
        tree->expand(indexOf(author));
        tree->setFocus();
    }

    void doubleClick(const CatalogueNode* node, Qt::MouseButton button = Qt::LeftButton)
    {
        // The view lays out its rows and columns from the event loop.
        QApplication::processEvents();
        // As the window system delivers one: press, release, the double click in place of the second press,
        // release. QTest's own double click is the third event alone.
        const QPoint at = tree->visualRect(indexOf(node)).center();
        QTest::mousePress(tree->viewport(), button, {}, at);
        QTest::mouseRelease(tree->viewport(), button, {}, at);
        QTest::mouseDClick(tree->viewport(), button, {}, at);
        QTest::mouseRelease(tree->viewport(), button, {}, at);
    }

    CatalogueNode* author = nullptr;
    CatalogueNode* book = nullptr;
    CatalogueNode* gone = nullptr;
};

TEST_F(OpenABook, DoubleClickOpensTheBooksFileByItsBytesAndStartsNoEditor)
{
    // Selected first, so the click on the selected label would start the editor unless the double click
    // takes it over.
    tree->setCurrentIndex(indexOf(book));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    doubleClick(book);
    const std::vector<QUrl> opened = BookOpener::takeOpened();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], BookOpener::fileUrl(book->path().str()));
    EXPECT_TRUE(opened[0].toEncoded().endsWith("/caf%E9%20%231.txt"));
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(QApplication::focusWidget(), tree);
    EXPECT_EQ(tree->findChild<QLineEdit*>(), nullptr);
}

TEST_F(OpenABook, ADoubleClickOfAnotherButtonOpensNothing)
{
    doubleClick(book, Qt::MiddleButton);
    doubleClick(book, Qt::RightButton);
    EXPECT_TRUE(BookOpener::takeOpened().empty());
    // The right button's release opened the context menu.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

TEST_F(OpenABook, EnterOpensTheCurrentBook)
{
    tree->setCurrentIndex(indexOf(book));
    QTest::keyClick(tree, Qt::Key_Return);
    QTest::keyClick(tree, Qt::Key_Enter, Qt::KeypadModifier);
    const std::vector<QUrl> opened = BookOpener::takeOpened();
    const QUrl url = BookOpener::fileUrl(book->path().str());
    EXPECT_EQ(opened, (std::vector<QUrl> {url, url}));
}

TEST_F(OpenABook, OnAnAuthorOrGroupADoubleClickOnlyExpandsOrCollapses)
{
    doubleClick(author);
    EXPECT_FALSE(tree->isExpanded(indexOf(author)));
    doubleClick(author);
    EXPECT_TRUE(tree->isExpanded(indexOf(author)));
    tree->setCurrentIndex(indexOf(author));
    QTest::keyClick(tree, Qt::Key_Return);
    doubleClick(catalogue().child(author, 2));
    EXPECT_TRUE(BookOpener::takeOpened().empty());
}

TEST_F(OpenABook, ABookWhoseFileIsGoneGivesABoxNamingIt)
{
    MessageBox::setNextAnswer(QMessageBox::Ok);
    doubleClick(gone);
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Error");
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(shown[0].text.contains(QString::fromStdString(dir.pathOf("gone.txt")))) << shown[0].text.toStdString();
    EXPECT_TRUE(BookOpener::takeOpened().empty());
}

TEST_F(DesktopGesturesTest, DroppedFilesComeFirstInDropOrderThenEachFolderRecursively)
{
    const auto book = [&](const std::string& name, const std::string& author) {
        return dir.write(name, author + "\r\nTitle of " + name + "\r\n");
    };
    ASSERT_EQ(::mkdir(dir.pathOf("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.pathOf("folder/sub").c_str(), 0755), 0);
    const std::string second = book("b.txt", "Beta");
    const std::string first = book("a\xFF.txt", "Alpha");
    const std::string inside = book("folder/c.dat", "Gamma");
    const std::string deeper = book("folder/sub/d", "Delta");

    std::vector<std::string> added;
    std::vector<Qt::CursorShape> cursors;
    QObject::connect(
        form->model(), &QAbstractItemModel::rowsInserted, form.get(), [&](const QModelIndex& parent, int from, int to) {
            for (int row = from; row <= to; ++row) {
                const CatalogueNode* node = CatalogueModel::nodeAt(form->model()->index(row, 0, parent));
                if (node->hasPath())
                    added.emplace_back(node->path());
                cursors.push_back(tree->cursor().shape());
            }
        });

    QMimeData data;
    data.setUrls({BookOpener::fileUrl(dir.pathOf("folder")), BookOpener::fileUrl(second), BookOpener::fileUrl(first)});
    const QPoint at = tree->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The drop is answered at once; its import starts from the event loop and runs beside it.
    QApplication::processEvents();
    EXPECT_TRUE(form->importing());
    vellora::test::waitForImports(*form);

    // Inside the folder, each subdirectory's subtree before the folder's own files, as Add dir goes.
    EXPECT_EQ(added, (std::vector<std::string> {second, first, deeper, inside}));
    for (const Qt::CursorShape shape : cursors)
        EXPECT_EQ(shape, Qt::WaitCursor);
    EXPECT_FALSE(tree->testAttribute(Qt::WA_SetCursor)) << "the default cursor after the drop";
    // The tree's own nodes still cannot be dragged.
    EXPECT_FALSE(tree->dragEnabled());
    EXPECT_FALSE(form->model()->flags(form->model()->index(0, 0)) & Qt::ItemIsDragEnabled);
}

} // namespace
