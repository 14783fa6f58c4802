// SPDX-License-Identifier: GPL-3.0-or-later

#include "BookOpener.h"
#include "CatalogueModel.h"
#include "Form1.h"
#include "ImportWait.h"
#include "OpenDialog.h"
#include "TempDirectory.h"
#include "WorkingDirectory.h"
#include "TreeOutline.h"
#include "app/MessageBox.h"
#include "catalogue/Catalogue.h"
#include "catalogue/InsertBook.h"
#include "import_dialog/Form2.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using vellora::Catalogue;
using vellora::CatalogueNode;
using vellora::app::BookOpener;
using vellora::app::CatalogueModel;
using vellora::app::MessageBox;
using vellora::app::OpenDialog;
using vellora::test::outline;
using vellora::test::TempDirectory;

// A catalogue file (levels by TAB) and the books added in this run, which carry their paths.
constexpr const char* kCatalogue = "Loaded author\n"
                                   "\tLoaded book\n"
                                   "Second author\n"
                                   "\tGroup\n"
                                   "\t\tIn group\n";

// Drives the real main window on a catalogue in a temporary directory. The answers for message
// boxes and file dialogs are static and outlive a window, so they are cleared before and after
// each test, or one test's leftovers would answer the next one's questions.
class Form1CommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageBox::clearAnswers();
        MessageBox::takeShown();
        OpenDialog::clearAnswers();
        // The file has to be there before start() builds the window, as the tests expect its nodes
        // to be loaded already.
        m_dir.write("Vellora.dat", kCatalogue);
        start();
    }
    void TearDown() override
    {
        // A loop, because closing one popup can leave another one active. A menu left open by a
        // failed test would catch the mouse clicks of the next.
        for (QWidget* popup = QApplication::activePopupWidget(); popup; popup = QApplication::activePopupWidget())
            popup->close();
        // takeShown hands over the recorded boxes and empties the record, so a test has to take
        // each box it expects or it fails here.
        EXPECT_TRUE(MessageBox::takeShown().empty()) << "a box no test expected";
        MessageBox::clearAnswers();
        OpenDialog::clearAnswers();
    }

    // The window as the program starts it, shown and active, with two books added in this run.
    void start()
    {
        restart();
        Catalogue& tree = m_form->catalogue();
        // These nodes go straight into the catalogue without an import, so the files they name
        // need not exist.
        CatalogueNode* author = tree.appendNode(nullptr, "Added author");
        tree.appendBook(author, "First", "/books/first.txt");
        tree.appendBook(author, "\xcf\xf0\xe8\xe2\xe5\xf2", "/books/\xd0\x9f\xd1\x80.txt"); // "Привет", a UTF-8 path
    }
    // The window as the program starts it, with what the last one left, shown and active.
    void restart()
    {
        // The old window has to be gone first. The assignment below would otherwise build the new
        // one while the old one still lived, with both on the same catalogue file.
        m_form.reset();
        m_form = std::make_unique<TForm1>(m_dir.pathOf("vellora"));
        m_form->show();
        m_form->activateWindow();
        // The helpers depend on an active window: editor() finds the edit field through the
        // keyboard focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
        tree_()->setFocus();
    }

    QTreeView* tree_() const { return m_form->findChild<QTreeView*>("Tree"); }
    Catalogue& catalogue() const { return m_form->catalogue(); }
    std::string shape() const { return outline(catalogue()); }
    QString status() const { return m_form->findChild<QLabel*>("StatusBar1Panel0")->text(); }
    QAction* action(const char* name) const { return m_form->findChild<QAction*>(name); }
    QMenu* menu(const char* name) const { return m_form->findChild<QMenu*>(name); }

    // The node reached through the texts of its ancestors and its own, from the top level.
    CatalogueNode* node(const std::vector<std::string_view>& texts) const
    {
        // A null parent stands for the top level, so the walk begins there. An empty list of texts
        // returns null.
        const CatalogueNode* parent = nullptr;
        CatalogueNode* found = nullptr;
        for (std::string_view text : texts) {
            // Reset at each level, so a text that is missing further down gives null and not its
            // parent. Among siblings with the same text the first one wins.
            found = nullptr;
            for (std::size_t row = 0; row < catalogue().childCount(parent); ++row) {
                if (catalogue().child(parent, row)->text() == text) {
                    found = catalogue().child(parent, row);
                    break;
                }
            }
            if (!found)
                return nullptr;
            parent = found;
        }
        return found;
    }
    QModelIndex indexOf(const std::vector<std::string_view>& texts) const
    {
        return m_form->model()->indexOf(node(texts));
    }
    void showRow(const QModelIndex& index) const
    {
        // A row under a collapsed parent has no rectangle in the view, so its ancestors are opened
        // before a test clicks on it. The node itself stays as it was.
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            tree_()->expand(up);
        tree_()->scrollTo(index);
    }
    void select(const std::vector<std::string_view>& texts) const
    {
        const QModelIndex index = indexOf(texts);
        showRow(index);
        tree_()->setCurrentIndex(index);
    }
    const CatalogueNode* selected() const
    {
        const auto rows = tree_()->selectionModel()->selectedIndexes();
        // Null stands both for no selection and for more than one selected row, so a test that
        // expects a node also proves that it alone is selected.
        return rows.size() == 1 ? CatalogueModel::nodeAt(rows.front()) : nullptr;
    }
    // The current node is kept apart from the selection in Qt. The tests check both, since a
    // command could move one and leave the other.
    const CatalogueNode* current() const { return CatalogueModel::nodeAt(tree_()->currentIndex()); }

    void rightClickAt(QPoint point) const { QTest::mouseClick(tree_()->viewport(), Qt::RightButton, {}, point); }
    void rightClick(const std::vector<std::string_view>& texts) const
    {
        const QModelIndex index = indexOf(texts);
        showRow(index);
        rightClickAt(tree_()->visualRect(index).center());
    }
    // Three pixels above the lower edge of the viewport. This is free area only while the rows do
    // not fill the view, which holds for the small trees used here.
    QPoint belowTheLastRow() const { return {10, tree_()->viewport()->height() - 3}; }

    // The context menu that is open, if one is.
    QMenu* openMenu() const { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    // Clicks an item of the open context menu, as a person does.
    void choose(const char* item) const
    {
        QMenu* open = openMenu();
        ASSERT_NE(open, nullptr) << "no context menu is open for " << item;
        QAction* chosen = action(item);
        // The same command has separate actions in different menus, such as Remove1 and Remove2
        // style pairs, so the test makes sure that the item belongs to the menu that is open
        // before it clicks there.
        ASSERT_TRUE(open->actions().contains(chosen)) << item << " is not in " << open->objectName().toStdString();
        QTest::mouseClick(open, Qt::LeftButton, {}, open->actionGeometry(chosen).center());
        EXPECT_EQ(openMenu(), nullptr);
    }

    QLineEdit* editor() const { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }
    // A key that ends the edit: the delegate commits on the next turn of the event loop.
    void endEdit(Qt::Key key) const
    {
        // The view deletes its editor some time after the edit ends. The guarded pointer turns
        // null then, and the wait below takes either that or a hidden editor as the end.
        QPointer<QLineEdit> open = editor();
        ASSERT_NE(open, nullptr);
        QTest::keyClick(open, key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }));
    }

    TempDirectory m_dir;
    std::unique_ptr<TForm1> m_form;
};

// The outline of the tree after start(): the nodes of kCatalogue followed by the author and two
// books added by hand, one TAB for each level. Tests compare with it to show that nothing changed.
const std::string kStartShape = "Loaded author\n"
                                "\tLoaded book\n"
                                "Second author\n"
                                "\tGroup\n"
                                "\t\tIn group\n"
                                "Added author\n"
                                "\tFirst\n"
                                "\t\xcf\xf0\xe8\xe2\xe5\xf2\n";

TEST_F(Form1CommandsTest, TheMenuBarIsTheFullMainMenu)
{
    QStringList names;
    for (QAction* item : m_form->menuBar()->actions())
        names << item->objectName();
    // Compared as a whole list, so a missing menu, an extra one and a changed order all fail.
    EXPECT_EQ(names, QStringList({"Add1", "Remove1", "Sort1", "Titletype1", "Titleencoding1"}));
    EXPECT_EQ(m_form->menuBar()->objectName(), "MainMenu1");
    EXPECT_EQ(m_form->findChildren<QMenu*>("Add1").size(), 1);
    EXPECT_EQ(shape(), kStartShape);
}

// The recognition settings of each file are the marks as they stand when it is begun.
TEST_F(Form1CommandsTest, AFileAddedAfterAnOptionChangedLandsUnderTheNewOption)
{
    // Two head lines that can be read either way round. Title first files Alpha under the author
    // Beta; author first files Beta under the author Alpha.
    const std::string book = m_dir.write("book.txt", "Alpha\n\nBeta\n\nText\n");
    catalogue().clear();
    OpenDialog::setNextAnswer(std::vector<std::string> {book});
    m_form->Addfiles1Click();
    vellora::test::waitForImports(*m_form);
    EXPECT_EQ(outline(catalogue()), "Beta\n\tAlpha\n") << "automatic: a letter first reads title first";

    action("Authorfirst1")->trigger();
    OpenDialog::setNextAnswer(std::vector<std::string> {book});
    m_form->Addfiles1Click();
    vellora::test::waitForImports(*m_form);
    // The tree was not cleared between the two imports, so the first book shows that changing the
    // option does not file anything again.
    EXPECT_EQ(outline(catalogue()), "Beta\n\tAlpha\nAlpha\n\tBeta\n") << "only the book added after the change moved";

    // Byte 80 is the letter А in code page 866, and the tree, which keeps code page 1251, holds it
    // as C0. Read as 1251, the byte stays 80. The two imports of one file therefore give two
    // different authors.
    const std::string dos = m_dir.write("dos.txt", " \x80\n\nTitle\n");
    catalogue().clear();
    OpenDialog::setNextAnswer(std::vector<std::string> {dos});
    m_form->Addfiles1Click();
    vellora::test::waitForImports(*m_form);
    action("Enc2")->trigger();
    OpenDialog::setNextAnswer(std::vector<std::string> {dos});
    m_form->Addfiles1Click();
    vellora::test::waitForImports(*m_form);
    EXPECT_EQ(outline(catalogue()), "\xc0\n\tTitle\n\x80\n\tTitle\n") << "code page 866, then 1251";

    // A restart brings back the defaults.
    m_form->close();
    // Whatever box the closing brings up is dropped here, since TearDown fails on boxes left in
    // the record.
    MessageBox::takeShown();
    start();
    catalogue().clear();
    OpenDialog::setNextAnswer(std::vector<std::string> {book});
    m_form->Addfiles1Click();
    vellora::test::waitForImports(*m_form);
    EXPECT_EQ(outline(catalogue()), "Beta\n\tAlpha\n");
}

// One removal, run both by key and by menu. The two ways have to leave the same tree, so a case
// holds a single expected shape.
struct RemoveCase
{
    // Becomes part of the test's name, so it has to be unique and may hold only letters, digits
    // and underscores.
    const char* name;
    std::vector<std::string_view> selection; // none when empty
    Qt::KeyboardModifiers modifiers; // with the Delete key
    const char* item; // the same command from the menu
    std::string shapeAfter;
};

// GoogleTest finds this by argument type and prints the case by its name. Otherwise it would fall
// back on dumping the bytes of the struct.
void PrintTo(const RemoveCase& c, std::ostream* out)
{
    *out << c.name;
}

// The entries copy kStartShape while they are built, so that string has to be defined earlier in
// the same file: objects at this level are initialized in the order of their definitions.
const RemoveCase removeCases[] = {
    {"SelectedBook", {"Added author", "First"}, Qt::NoModifier, "Removefile1",
        "Loaded author\n\tLoaded book\nSecond author\n\tGroup\n\t\tIn group\nAdded "
        "author\n\t\xcf\xf0\xe8\xe2\xe5\xf2\n"},
    {"SelectedAuthorWithItsSubtree", {"Second author"}, Qt::NoModifier, "Removefile1",
        "Loaded author\n\tLoaded book\nAdded author\n\tFirst\n\t\xcf\xf0\xe8\xe2\xe5\xf2\n"},
    {"NothingWithoutSelection", {}, Qt::NoModifier, "Removefile1", kStartShape},
    {"ChildrenOfTheSelectedAuthor", {"Second author"}, Qt::AltModifier, "Removechildren1",
        "Loaded author\n\tLoaded book\nSecond author\nAdded author\n\tFirst\n\t\xcf\xf0\xe8\xe2\xe5\xf2\n"},
    {"ChildrenOfABookWithoutChildren", {"Loaded author", "Loaded book"}, Qt::AltModifier, "Removechildren1",
        kStartShape},
    {"NoChildrenWithoutSelection", {}, Qt::AltModifier, "Removechildren1", kStartShape},
};

class RemoveTest : public Form1CommandsTest, public ::testing::WithParamInterface<RemoveCase>
{
protected:
    void selectAsCase()
    {
        if (GetParam().selection.empty()) {
            // clear drops the current index along with the selection, where clearSelection would
            // keep it. The command then finds neither to act on.
            tree_()->selectionModel()->clear();
        } else {
            select(GetParam().selection);
        }
    }
};

TEST_P(RemoveTest, ByTheDeleteKeys)
{
    selectAsCase();
    // Sent to the tree, which has the focus, so the key takes the way it takes for a user. Plain
    // Delete removes the node, Alt+Delete just its children.
    QTest::keyClick(tree_(), Qt::Key_Delete, GetParam().modifiers);
    EXPECT_EQ(shape(), GetParam().shapeAfter);
}

TEST_P(RemoveTest, ByTheRemoveMenu)
{
    selectAsCase();
    // Triggered without opening the menu, so this checks the command behind the item and not the
    // way to it.
    action(GetParam().item)->trigger();
    EXPECT_EQ(shape(), GetParam().shapeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Selection, RemoveTest, ::testing::ValuesIn(removeCases), [](const auto& info) { return info.param.name; });

// Keeps one node selected and right-clicks another, so that a command acting on the wrong one of
// the two shows in the tree.
TEST_F(Form1CommandsTest, ContextRemoveActsOnTheClickedNodeAndTheRemoveMenuOnTheSelectedOne)
{
    select({"Added author", "First"});
    rightClick({"Second author"});
    EXPECT_EQ(openMenu(), menu("PopupMenu1"));
    EXPECT_EQ(selected(), node({"Added author", "First"})) << "the right click moves no selection";
    EXPECT_EQ(current(), node({"Added author", "First"}));
    choose("Remove2");
    EXPECT_EQ(node({"Second author"}), nullptr);
    EXPECT_EQ(selected(), node({"Added author", "First"}));
    EXPECT_EQ(status(), "/books/first.txt");

    rightClick({"Added author"});
    choose("Removechildren2");
    EXPECT_EQ(shape(), "Loaded author\n\tLoaded book\nAdded author\n");
    // The selected book went with its parent's children, so the selection had to go somewhere. An
    // author has no path, which is why the status below turns empty.
    EXPECT_EQ(selected(), node({"Added author"})) << "the selection moved off the removed child to its parent";
    EXPECT_EQ(status(), "");

    select({"Loaded author", "Loaded book"});
    rightClick({"Added author"});
    choose("Remove2");
    // Remove2 took the clicked Added author and left Loaded book selected, so Delete now takes
    // that book. Loaded author alone remains.
    QTest::keyClick(tree_(), Qt::Key_Delete);
    EXPECT_EQ(shape(), "Loaded author\n");
}

TEST_F(Form1CommandsTest, RemoveAllAsksAndOnlyYesEmptiesTheTree)
{
    select({"Added author", "First"});
    // Set before the key is pressed, because the box takes its answer as soon as it comes up.
    MessageBox::setNextAnswer(QMessageBox::No);
    QTest::keyClick(tree_(), Qt::Key_Delete, Qt::ControlModifier);
    auto boxes = MessageBox::takeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Confirm");
    EXPECT_EQ(boxes[0].text, "Are you sure you want to remove ALL books?");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Question);
    EXPECT_EQ(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(boxes[0].defaultButton, QMessageBox::Yes);
    EXPECT_EQ(shape(), kStartShape);
    EXPECT_EQ(status(), "/books/first.txt");

    // The cursor during the removal: the model hears of it as one reset.
    std::vector<Qt::CursorShape> cursors;
    // Samples the cursor in the middle of the removal, which is over by the time the trigger
    // returns. It is connected after the answer No, so it sees the one reset of the answer Yes.
    QObject::connect(m_form->model(), &QAbstractItemModel::modelAboutToBeReset, m_form.get(),
        [&] { cursors.push_back(tree_()->cursor().shape()); });
    MessageBox::setNextAnswer(QMessageBox::Yes);
    action("Removeall1")->trigger();
    EXPECT_EQ(MessageBox::takeShown().size(), 1u);
    EXPECT_TRUE(catalogue().isEmpty());
    EXPECT_EQ(catalogue().nodeCount(), 0u);
    EXPECT_EQ(cursors, std::vector<Qt::CursorShape> {Qt::WaitCursor});
    // The attribute tells whether the widget has a cursor of its own. The shape alone could not
    // tell an arrow that was set from the default one.
    EXPECT_FALSE(tree_()->testAttribute(Qt::WA_SetCursor)) << "the default cursor afterwards";
    EXPECT_EQ(status(), "");

    // On an empty tree: no box, from every item that runs it.
    QTest::keyClick(tree_(), Qt::Key_Delete, Qt::ControlModifier);
    rightClickAt(belowTheLastRow());
    choose("RemoveAll3");
    // No answer was prepared either. Both ways of running the command have to notice the empty
    // tree before they ask.
    EXPECT_TRUE(MessageBox::takeShown().empty());
}

TEST_F(Form1CommandsTest, RemoveAllFromBothContextMenusAsksTheSameQuestion)
{
    MessageBox::setNextAnswer(QMessageBox::No);
    rightClick({"Loaded author"});
    choose("Removeall2");
    // The answer No has been used by the first menu and the tree is still full, so the second menu
    // has something to ask about.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    rightClickAt(belowTheLastRow());
    choose("RemoveAll3");
    const auto boxes = MessageBox::takeShown();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, boxes[1].text);
    EXPECT_TRUE(catalogue().isEmpty());
}

// Three results are kept apart: a book with a path shows it, a book without one says so, and a
// node that is not a book shows nothing.
TEST_F(Form1CommandsTest, StatusBarShowsTheSelectedBooksPathOrNothing)
{
    EXPECT_EQ(status(), "");
    select({"Added author", "\xcf\xf0\xe8\xe2\xe5\xf2"});
    EXPECT_EQ(status(), QString::fromUtf8("/books/\xd0\x9f\xd1\x80.txt"));
    select({"Added author"});
    EXPECT_EQ(status(), "");
    select({"Added author", "First"});
    EXPECT_EQ(status(), "/books/first.txt");
    select({"Second author", "Group"});
    EXPECT_EQ(status(), "");
    // Books whose file is not known: this catalogue has no paths file beside it.
    select({"Loaded author", "Loaded book"});
    EXPECT_EQ(status(), "file not known");
    select({"Second author", "Group", "In group"});
    EXPECT_EQ(status(), "file not known");

    // Bytes that are not UTF-8 are shown, with replacement characters, not dropped.
    CatalogueNode* odd = catalogue().appendBook(node({"Added author"}), "Odd", "/books/\xff\xfe.txt");
    select({"Added author", "Odd"});
    // FF and FE are never valid in UTF-8, so each shows as U+FFFD while the rest of the path stays
    // readable.
    EXPECT_EQ(status(), QString::fromUtf8("/books/\xff\xfe.txt"));
    EXPECT_TRUE(status().startsWith("/books/"));
    EXPECT_EQ(catalogue().child(node({"Added author"}), 2), odd);

    // After a removal: what is selected then.
    select({"Added author", "First"});
    QTest::keyClick(tree_(), Qt::Key_Delete);
    ASSERT_NE(selected(), nullptr);
    // With First gone, the selection falls on the sibling that followed it, and the status bar has
    // to follow without a click.
    EXPECT_EQ(selected(), node({"Added author", "\xcf\xf0\xe8\xe2\xe5\xf2"}));
    EXPECT_EQ(status(), QString::fromUtf8("/books/\xd0\x9f\xd1\x80.txt"));
    tree_()->selectionModel()->clear();
    EXPECT_EQ(status(), "");
}

TEST_F(Form1CommandsTest, RightClickChoosesTheMenuByThePointAndLeavesTheSelection)
{
    select({"Loaded author"});
    const QModelIndex book = indexOf({"Added author", "First"});
    showRow(book);
    // Taken once before the loop. The clicks below neither scroll nor expand anything, so the
    // rectangle stays right for all the points.
    const QRect row = tree_()->visualRect(book);
    // Anywhere on the row: the label, the indentation before it, the empty width after it.
    for (const QPoint point :
        {row.center(), QPoint(2, row.center().y()), QPoint(tree_()->viewport()->width() - 3, row.center().y())}) {
        rightClickAt(point);
        QMenu* open = openMenu();
        ASSERT_EQ(open, menu("PopupMenu1"));
        EXPECT_EQ(open->pos(), tree_()->viewport()->mapToGlobal(point));
        // The selected node is an author without a path. The item is enabled because it follows
        // the clicked book.
        EXPECT_TRUE(action("CopyFileName1")->isEnabled());
        // An open popup takes the mouse, so the next click would go to the menu and not to the
        // tree.
        open->close();
        EXPECT_EQ(selected(), node({"Loaded author"}));
        EXPECT_EQ(current(), node({"Loaded author"}));
    }
    rightClickAt(belowTheLastRow());
    ASSERT_EQ(openMenu(), menu("PopupMenu2"));
    EXPECT_EQ(openMenu()->pos(), tree_()->viewport()->mapToGlobal(belowTheLastRow()));
    openMenu()->close();
    EXPECT_EQ(selected(), node({"Loaded author"}));

    // Other buttons open nothing.
    QTest::mouseClick(tree_()->viewport(), Qt::MiddleButton, {}, row.center());
    EXPECT_EQ(openMenu(), nullptr);
}

TEST_F(Form1CommandsTest, CopyFileNameIsEnabledOnlyForANodeWithAPath)
{
    // Nodes with a path stand at both ends, so the item has to be switched off and then on again.
    // A state worked out just once would fail.
    const std::pair<std::vector<std::string_view>, bool> nodes[] = {
        {{"Added author", "First"}, true},
        {{"Added author"}, false},
        {{"Second author", "Group"}, false},
        {{"Loaded author", "Loaded book"}, false},
        {{"Added author", "\xcf\xf0\xe8\xe2\xe5\xf2"}, true},
    };
    for (const auto& [texts, enabled] : nodes) {
        rightClick(texts);
        ASSERT_EQ(openMenu(), menu("PopupMenu1"));
        EXPECT_EQ(action("CopyFileName1")->isEnabled(), enabled) << std::string(*texts.begin());
        openMenu()->close();
    }
}

// A book added in one run has its file in the next: the status bar shows it, Copy FileName copies it, Enter and a
// double click open it, as for a book added in that run. A book whose file is not known says so and opens nothing.
TEST_F(Form1CommandsTest, BooksOfAnEarlierRunHaveTheirFiles)
{
    // The name holds a byte that is not UTF-8, a space and a "#", which would start the fragment
    // of a URL if it were not encoded. It has to survive the saving, the status bar and the
    // opening.
    const std::string file = m_dir.write("caf\xE9 #1.txt", "Book\r\n\r\nAuthor\r\n");
    catalogue().appendBook(node({"Added author"}), "On disk", file);
    // A path kept relative, as an older version kept what was typed: it would name a file of whatever directory
    // the window runs in, so it is not known, and the book there (a file of the same name) is not opened.
    m_dir.write("same-name.txt", "Other\r\n");
    catalogue().appendBook(node({"Added author"}), "Relative", "same-name.txt");
    m_form->close();
    // Closing the window writes the paths to a file of their own beside the catalogue, which is
    // where the restarted window gets them from.
    EXPECT_TRUE(std::filesystem::exists(m_dir.pathOf("Vellora.dat.paths")));
    // The window runs in the directory that holds a file of the relative path's name.
    const vellora::test::WorkingDirectory inDirectory(m_dir.path());
    restart();
    // The book with the relative path is still in the tree. What it loses is its file, not its
    // place.
    EXPECT_EQ(shape(), kStartShape + "\tOn disk\n\tRelative\n");

    select({"Added author", "First"});
    EXPECT_EQ(status(), "/books/first.txt");
    rightClick({"Added author", "\xcf\xf0\xe8\xe2\xe5\xf2"});
    ASSERT_EQ(openMenu(), menu("PopupMenu1"));
    EXPECT_TRUE(action("CopyFileName1")->isEnabled());
    choose("CopyFileName1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("/books/\xd0\x9f\xd1\x80.txt"));

    // From here on openings are noted, and takeOpened returns their URLs for comparison.
    BookOpener::setRecording(true);
    select({"Added author", "On disk"});
    EXPECT_EQ(status(), QFile::decodeName(QByteArray::fromStdString(file)));
    QTest::keyClick(tree_(), Qt::Key_Return);
    QApplication::processEvents();
    // A double click as the window system delivers one: press, release, the double click, release.
    const QPoint row = tree_()->visualRect(indexOf({"Added author", "On disk"})).center();
    QTest::mousePress(tree_()->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseRelease(tree_()->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(tree_()->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseRelease(tree_()->viewport(), Qt::LeftButton, {}, row);
    // One opening comes from Return and one from the double click. The plain click that leads a
    // double click must not add a third.
    EXPECT_EQ(BookOpener::takeOpened(), (std::vector<QUrl> {BookOpener::fileUrl(file), BookOpener::fileUrl(file)}));

    for (const std::vector<std::string_view>& unknown :
        {std::vector<std::string_view> {"Loaded author", "Loaded book"}, {"Added author", "Relative"}}) {
        SCOPED_TRACE(std::string(unknown.back()));
        select(unknown);
        EXPECT_EQ(status(), "file not known");
        QTest::keyClick(tree_(), Qt::Key_Return);
        rightClick(unknown);
        ASSERT_EQ(openMenu(), menu("PopupMenu1"));
        EXPECT_FALSE(action("CopyFileName1")->isEnabled());
        openMenu()->close();
    }
    BookOpener::setRecording(false);
    // The openings noted earlier were taken above, so an entry here could only come from the
    // Return keys pressed in the loop.
    EXPECT_TRUE(BookOpener::takeOpened().empty());
}

// A key gives no point to look under, so the menu has to be chosen by the current node. Its
// commands then act on that node, as they do on a clicked one.
TEST_F(Form1CommandsTest, TheKeyboardOpensTheMenuOfTheCurrentNode)
{
    select({"Added author", "First"});
    QTest::keyClick(tree_(), Qt::Key_Menu);
    ASSERT_EQ(openMenu(), menu("PopupMenu1"));
    choose("Copyname1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "First");

    select({"Second author"});
    QTest::keyClick(tree_(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(openMenu(), menu("PopupMenu1"));
    EXPECT_FALSE(action("CopyFileName1")->isEnabled());
    choose("Remove2");
    EXPECT_EQ(node({"Second author"}), nullptr);

    // With no nodes there is no current one, and the key has to bring up the menu of the free
    // area.
    catalogue().clear();
    QTest::keyClick(tree_(), Qt::Key_Menu);
    EXPECT_EQ(openMenu(), menu("PopupMenu2"));
}

TEST_F(Form1CommandsTest, CopiesLandOnTheClipboardEveryTimeAsPlainText)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    rightClick({"Added author", "\xcf\xf0\xe8\xe2\xe5\xf2"});
    choose("Copyname1");
    // The node holds bytes of code page 1251, which have to be decoded on the way: CF F0 E8 E2 E5
    // F2 arrives as Привет.
    EXPECT_EQ(clipboard->text(), QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"));
    ASSERT_NE(clipboard->mimeData(), nullptr);
    EXPECT_TRUE(clipboard->mimeData()->hasText());
    EXPECT_FALSE(clipboard->mimeData()->hasHtml());

    rightClick({"Added author", "\xcf\xf0\xe8\xe2\xe5\xf2"});
    choose("CopyFileName1");
    EXPECT_EQ(clipboard->text(), QString::fromUtf8("/books/\xd0\x9f\xd1\x80.txt"));

    // The same text again, after another program put something else there.
    clipboard->setText("from another program");
    rightClick({"Added author", "\xcf\xf0\xe8\xe2\xe5\xf2"});
    choose("CopyFileName1");
    EXPECT_EQ(clipboard->text(), QString::fromUtf8("/books/\xd0\x9f\xd1\x80.txt"));
    clipboard->setText("from another program");
    rightClick({"Added author", "First"});
    choose("Copyname1");
    rightClick({"Added author", "First"});
    // Made once the menu is open, so the count covers the copy alone. The clipboard already holds
    // First, which is the case where a comparison with the old text could skip the copy.
    QSignalSpy changed(clipboard, &QClipboard::dataChanged);
    choose("Copyname1");
    EXPECT_EQ(clipboard->text(), "First");
    EXPECT_EQ(changed.count(), 1) << "copied again though the text is the same";

    // A node whose text is the hidden edit's old initial text is copied too.
    catalogue().appendNode(nullptr, "Clipboard");
    // Emptied first, or the text of an earlier copy could be mistaken for the result.
    clipboard->clear();
    rightClick({"Clipboard"});
    choose("Copyname1");
    EXPECT_EQ(clipboard->text(), "Clipboard");
}

TEST_F(Form1CommandsTest, EditNameEditsTheClickedNodeInPlaceAndSelectsIt)
{
    // Another node is selected beforehand, so that the selection found during the edit has to come
    // from the edit itself.
    select({"Loaded author"});
    rightClick({"Added author", "First"});
    choose("Editname1");
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "First");
    EXPECT_EQ(selected(), node({"Added author", "First"}));
    EXPECT_EQ(status(), "/books/first.txt") << "starting the edit selected the node";

    // Keys typed in the editor stay there: Del deletes a character, no Remove runs.
    editor()->setCursorPosition(0);
    QTest::keyClick(editor(), Qt::Key_Delete);
    QTest::keyClick(editor(), Qt::Key_Delete, Qt::AltModifier);
    QTest::keyClick(editor(), Qt::Key_Delete, Qt::ControlModifier);
    // The editor's text has changed by now, but the catalogue takes it over only when the edit is
    // committed.
    EXPECT_EQ(shape(), kStartShape);
    EXPECT_TRUE(MessageBox::takeShown().empty());
    editor()->setText(QString::fromUtf8("\xd0\x9d\xd0\xbe\xd0\xb2\xd0\xb0\xd1\x8f \xe6\x9c\xac")); // "Новая 本"
    endEdit(Qt::Key_Return);
    // Found by position, as the old text no longer leads to it.
    const CatalogueNode* edited = catalogue().child(node({"Added author"}), 0);
    EXPECT_EQ(edited->text(), "\xcd\xee\xe2\xe0\xff ?") << "stored as 1251, ? for what it lacks";
    // An edit changes the shown text and nothing else. Losing the path here would cut the book off
    // from its file.
    EXPECT_EQ(edited->path(), "/books/first.txt");

    // The new text is what Copy name copies.
    rightClick({"Added author", "\xcd\xee\xe2\xe0\xff ?"});
    choose("Copyname1");
    // The copy is made from the stored bytes, so the character that code page 1251 lacks comes
    // back as "?" and not as it was typed.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("\xd0\x9d\xd0\xbe\xd0\xb2\xd0\xb0\xd1\x8f ?"));
}

TEST_F(Form1CommandsTest, EditIsCancelledByEscapeAndAcceptedByLeavingEvenEmpty)
{
    rightClick({"Loaded author"});
    choose("Editname1");
    ASSERT_NE(editor(), nullptr);
    editor()->setText("Changed");
    endEdit(Qt::Key_Escape);
    EXPECT_EQ(shape(), kStartShape);

    rightClick({"Loaded author"});
    choose("Editname1");
    ASSERT_NE(editor(), nullptr);
    editor()->clear();
    // Leaving the editor (the focus moves elsewhere) accepts.
    QLineEdit* open = editor();
    tree_()->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([open] { return !open->isVisible(); }));
    // An empty name is stored like any other text. The node is reached by position, since its old
    // text is gone.
    EXPECT_EQ(catalogue().topLevel(0)->text(), "");
}

TEST_F(Form1CommandsTest, F2AndAClickOnTheSelectedLabelStartTheSameEditor)
{
    select({"Second author", "Group"});
    QTest::keyClick(tree_(), Qt::Key_F2);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "Group");
    editor()->setText("Series");
    endEdit(Qt::Key_Return);
    EXPECT_NE(node({"Second author", "Series"}), nullptr);

    select({"Loaded author"});
    const QPoint label = tree_()->visualRect(indexOf({"Loaded author"})).center();
    // Waits out the double-click interval, so that the click below counts as a single one.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(tree_()->viewport(), Qt::LeftButton, {}, label);
    // The view holds the edit back until it knows that no second click follows, so the editor does
    // not appear at once.
    EXPECT_TRUE(QTest::qWaitFor([this] { return editor() != nullptr; }));
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "Loaded author");
    endEdit(Qt::Key_Escape);
}

TEST_F(Form1CommandsTest, SortsRunFromEveryItemWithTheViewKeepingItsState)
{
    Catalogue& tree = catalogue();
    tree.clear();
    CatalogueNode* cherry = tree.appendNode(nullptr, "cherry");
    // The books are added in reverse order both by name and by path, so either sort would have to
    // swap them.
    tree.appendBook(cherry, "b", "/z/b.txt");
    tree.appendBook(cherry, "a", "/y/a.txt");
    CatalogueNode* banana = tree.appendNode(nullptr, "Banana");
    CatalogueNode* apple = tree.appendNode(nullptr, "apple");
    tree.appendNode(apple, "z");
    CatalogueNode* upper = tree.appendNode(nullptr, "Apple");
    tree_()->expand(m_form->model()->indexOf(cherry));
    select({"cherry", "b"});

    std::vector<Qt::CursorShape> cursors;
    // The sort reports itself to the view as a layout change. Reading the cursor at its start
    // shows that the wait cursor was set before the work began.
    QObject::connect(m_form->model(), &QAbstractItemModel::layoutAboutToBeChanged, m_form.get(),
        [&] { cursors.push_back(tree_()->cursor().shape()); });
    action("AlphaSort1")->trigger();
    EXPECT_EQ(outline(tree), "apple\n\tz\nApple\nBanana\ncherry\n\ta\n\tb\n");
    EXPECT_EQ(cursors, std::vector<Qt::CursorShape> {Qt::WaitCursor});
    EXPECT_FALSE(tree_()->testAttribute(Qt::WA_SetCursor));
    // b went from the first row under cherry to the second, so a selection kept by row number
    // would now be on a.
    EXPECT_EQ(selected(), node({"cherry", "b"}));
    EXPECT_EQ(current(), node({"cherry", "b"}));
    EXPECT_TRUE(tree_()->isExpanded(m_form->model()->indexOf(cherry)));
    EXPECT_FALSE(tree_()->isExpanded(m_form->model()->indexOf(apple)));
    // The bottom of a QRect is the last pixel inside it, so a row directly below another starts
    // one pixel further down.
    EXPECT_EQ(
        tree_()->visualRect(indexOf({"cherry", "b"})).top(), tree_()->visualRect(indexOf({"cherry", "a"})).bottom() + 1)
        << "the rows are drawn in their new order";

    action("Sortbyfilename1")->trigger();
    // The nodes without a path come out in the order of their bytes, capitals first: A is 41, B is
    // 42, a is 61 and c is 63.
    EXPECT_EQ(outline(tree), "Apple\nBanana\napple\n\tz\ncherry\n\ta\n\tb\n");
    EXPECT_EQ(cursors.size(), 2u);
    EXPECT_EQ(cursors.back(), Qt::WaitCursor);
    EXPECT_EQ(selected(), node({"cherry", "b"}));

    // Sort all from either context menu sorts as Sort by name does.
    for (const bool overNode : {true, false}) {
        // Puts the tree out of name order again, so that Sort all has work to do from either menu.
        // It also sets Apple before apple, and the result shows that the order of those two does
        // not depend on where the sort began.
        action("Sortbyfilename1")->trigger();
        if (overNode)
            rightClick({"Banana"});
        else
            rightClickAt(belowTheLastRow());
        choose(overNode ? "Sortall1" : "Sortall2");
        EXPECT_EQ(outline(tree), "apple\n\tz\nApple\nBanana\ncherry\n\ta\n\tb\n");
    }
    (void)banana;
    (void)upper;
}

TEST_F(Form1CommandsTest, SortChildrenSortsTheClickedNodesOwnChildrenOnly)
{
    Catalogue& tree = catalogue();
    tree.clear();
    CatalogueNode* top = tree.appendNode(nullptr, "top");
    CatalogueNode* b = tree.appendNode(top, "b");
    // These two are out of order and stay so. They show that the sort stops at the clicked node's
    // own children and leaves grandchildren alone, just as other and another show it for the top
    // level.
    tree.appendNode(b, "y");
    tree.appendNode(b, "x");
    tree.appendNode(top, "a");
    tree.appendNode(nullptr, "other");
    tree.appendNode(nullptr, "another");
    select({"other"});
    std::vector<Qt::CursorShape> cursors;
    QObject::connect(m_form->model(), &QAbstractItemModel::layoutAboutToBeChanged, m_form.get(),
        [&] { cursors.push_back(tree_()->cursor().shape()); });
    rightClick({"top"});
    choose("Sortchildren1");
    EXPECT_EQ(outline(tree), "top\n\ta\n\tb\n\t\ty\n\t\tx\nother\nanother\n");
    // The entry also proves that the sort went through the model as a layout change. Unlike the
    // sorts of the whole tree, it leaves the cursor alone.
    EXPECT_EQ(cursors, std::vector<Qt::CursorShape> {Qt::ArrowCursor}) << "no cursor change";
    EXPECT_FALSE(tree_()->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(selected(), node({"other"}));

    // A node without children: the command has nothing to sort and must leave the tree as it is.
    rightClick({"top", "a"});
    choose("Sortchildren1");
    EXPECT_EQ(outline(tree), "top\n\ta\n\tb\n\t\ty\n\t\tx\nother\nanother\n");
}

TEST_F(Form1CommandsTest, TheContextMenusAddItemsRunTheAddCommand)
{
    const std::string book = m_dir.write("book.txt", "Alpha\n\nBeta\n\nText\n");
    catalogue().clear();
    OpenDialog::setNextAnswer(std::vector<std::string> {book});
    rightClickAt(belowTheLastRow());
    choose("Addfiles2");
    vellora::test::waitForImports(*m_form);
    OpenDialog::setNextAnswer(std::vector<std::string> {book});
    rightClick({"Beta"});
    choose("Addfile1");
    vellora::test::waitForImports(*m_form);
    // The same file imported twice stays in the tree twice, the second copy beneath the first and
    // not beside it.
    EXPECT_EQ(outline(catalogue()), "Beta\n\tAlpha\n\t\tAlpha\n");

    // Add dir shows the add-directory dialog from both menus; cancelled, it adds nothing.
    int shown = 0;
    for (int i = 0; i < 2; ++i) {
        // Both answers are queued before either dialog opens. Each one counts its dialog, so the
        // total shows that both menus really got there.
        TForm2::setNextAnswer([&shown](TForm2&) {
            ++shown;
            return int(QDialog::Rejected);
        });
    }
    rightClick({"Beta"});
    choose("Adddir2");
    rightClickAt(belowTheLastRow());
    choose("Adddir3");
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(outline(catalogue()), "Beta\n\tAlpha\n\t\tAlpha\n");
}

// The lookup index follows removals, edits and sorts: a book filed afterwards finds the right first match.
TEST_F(Form1CommandsTest, ABookFiledAfterRemovalsEditsAndSortsFindsItsAuthor)
{
    Catalogue& tree = catalogue();
    tree.clear();
    tree.appendNode(nullptr, "Ann");
    tree.appendNode(nullptr, "Bob");
    tree.appendNode(nullptr, "Cid");
    select({"Ann"});
    // Removing Ann moves Bob and Cid up by one row, so an index that still held the old rows would
    // lead the next book astray.
    QTest::keyClick(tree_(), Qt::Key_Delete);
    vellora::InsertBook(tree, "Cid", "", "One", "/one.txt");
    // One went under the Cid that was there. A failed lookup would have left a second Cid at the
    // end.
    EXPECT_EQ(outline(tree), "Bob\nCid\n\tOne\n");

    rightClick({"Bob"});
    choose("Editname1");
    ASSERT_NE(editor(), nullptr);
    editor()->setText("Dan");
    endEdit(Qt::Key_Return);
    vellora::InsertBook(tree, "Dan", "", "Two", "/two.txt");
    // No node is called Bob since the edit, so this has to make a new one at the end. An index
    // that kept the old text would file Three under Dan.
    vellora::InsertBook(tree, "Bob", "", "Three", "/three.txt");
    EXPECT_EQ(outline(tree), "Dan\n\tTwo\nCid\n\tOne\nBob\n\tThree\n");

    action("AlphaSort1")->trigger();
    // The sort has moved all three authors: Dan, Cid, Bob became Bob, Cid, Dan. The lookup ignores
    // letter case, so cid finds Cid, and Four goes in after One.
    vellora::InsertBook(tree, "cid", "", "Four", "/four.txt");
    EXPECT_EQ(outline(tree), "Bob\n\tThree\nCid\n\tOne\n\tFour\nDan\n\tTwo\n");
}

} // namespace
