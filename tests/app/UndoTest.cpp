// SPDX-License-Identifier: GPL-3.0-or-later

#include "BookOpener.h"
#include "CatalogueModel.h"
#include "FileContents.h"
#include "Form1.h"
#include "ImportProgressDialog.h"
#include "ImportRun.h"
#include "ImportWait.h"
#include "OpenDialog.h"
#include "TempDirectory.h"
#include "TreeHistory.h"
#include "TreeOutline.h"
#include "app/MessageBox.h"
#include "catalogue/Catalogue.h"
#include "import_dialog/Form2.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using vellora::Catalogue;
using vellora::CatalogueNode;
using vellora::app::BookOpener;
using vellora::app::CatalogueModel;
using vellora::app::ImportProgressDialog;
using vellora::app::ImportRun;
using vellora::app::MessageBox;
using vellora::app::OpenDialog;
using vellora::test::outline;
using vellora::test::readFile;
using vellora::test::TempDirectory;
using vellora::test::waitForImports;
using namespace std::chrono_literals;

// The catalogue as it is stored (the window's own save), the books' paths file stored beside it (empty when there
// is none), and the tree with its paths.
struct Saved
{
    std::string bytes;
    std::string paths;
    std::string tree;
    bool operator==(const Saved&) const = default;
};

void PrintTo(const Saved& saved, std::ostream* out)
{
    // The paths file is binary: its size and a digest of its bytes tell two apart.
    *out << "bytes:\n"
         << saved.bytes << "paths file: " << saved.paths.size() << " bytes, digest "
         << std::hash<std::string> {}(saved.paths) << "\ntree:\n"
         << saved.tree;
}

// A window over a loaded catalogue and books added in this run, which carry their paths: Tolstoy with the group
// War and the book Anna, Chekhov, Bunin. Further books wait in lib/new for the imports of the cases.
class UndoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageBox::clearAnswers();
        MessageBox::takeShown();
        OpenDialog::clearAnswers();
        dir.write("Vellora.dat", "Loaded\r\n\tOld book\r\nAkhmatova\r\n\tRequiem\r\n");
        ASSERT_EQ(::mkdir(dir.pathOf("lib").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(dir.pathOf("lib/new").c_str(), 0755), 0);
        const std::vector<std::string> first {dir.write("lib/war1.txt", " Tolstoy. War\nVolume 1\n"),
            dir.write("lib/anna.txt", " Tolstoy. Anna\n"), dir.write("lib/steppe.txt", " Chekhov. Steppe\n"),
            dir.write("lib/zoya.txt", " Bunin. Zoya\n")};
        // A book of the series Anna turns the book Anna into a group: its path moves to the copy below it.
        dir.write("lib/new/anna2.txt", " Tolstoy. Anna\nThe Sequel\n");
        dir.write("lib/new/nose.txt", " Gogol. Nose\n");
        dir.write("lib/new/empty.txt", "");

        // The add-directory dialog opens the directory current as it is made.
        char previous[4096];
        ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(::chdir(dir.pathOf("lib/new").c_str()), 0);
        form = std::make_unique<TForm1>(dir.pathOf("vellora"));
        form->setForm2(new TForm2(form.get()));
        ASSERT_EQ(::chdir(previous), 0);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

        OpenDialog::setNextAnswer(first);
        action("Addfiles1")->trigger();
        waitForImports(*form);
        tree()->setFocus();
    }
    void TearDown() override
    {
        ImportRun::setStepHook({});
        ImportProgressDialog::setShowAfter(500ms);
        for (QWidget* popup = QApplication::activePopupWidget(); popup; popup = QApplication::activePopupWidget())
            popup->close();
        EXPECT_TRUE(MessageBox::takeShown().empty()) << "a box no test expected";
        MessageBox::clearAnswers();
        OpenDialog::clearAnswers();
    }

    QTreeView* tree() const { return form->findChild<QTreeView*>("Tree"); }
    Catalogue& catalogue() const { return form->catalogue(); }
    QAction* action(const char* name) const { return form->findChild<QAction*>(name); }
    QString message() const { return form->findChild<QStatusBar*>("StatusBar1")->currentMessage(); }
    const vellora::CatalogueHistory& history() const { return form->history().history(); }

    Saved saved() const
    {
        form->saveUnattended();
        const std::string paths = dir.pathOf("Vellora.dat.paths");
        return {readFile(dir.pathOf("Vellora.dat")), ::access(paths.c_str(), F_OK) == 0 ? readFile(paths) : "",
            outline(catalogue(), true)};
    }

    CatalogueNode* node(const std::vector<std::string_view>& texts) const
    {
        const CatalogueNode* parent = nullptr;
        CatalogueNode* found = nullptr;
        for (std::string_view text : texts) {
            found = nullptr;
            for (std::size_t row = 0; row < catalogue().childCount(parent) && !found; ++row)
                if (catalogue().child(parent, row)->text() == text)
                    found = catalogue().child(parent, row);
            if (!found)
                return nullptr;
            parent = found;
        }
        return found;
    }
    QModelIndex indexOf(const std::vector<std::string_view>& texts) const
    {
        return form->model()->indexOf(node(texts));
    }
    void select(const std::vector<std::string_view>& texts) const
    {
        const QModelIndex index = indexOf(texts);
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            tree()->expand(up);
        tree()->scrollTo(index);
        tree()->setCurrentIndex(index);
    }
    const CatalogueNode* selected() const
    {
        const auto rows = tree()->selectionModel()->selectedIndexes();
        return rows.size() == 1 ? CatalogueModel::nodeAt(rows.front()) : nullptr;
    }
    bool expanded(const std::vector<std::string_view>& texts) const { return tree()->isExpanded(indexOf(texts)); }

    // The keys go to the active window, as a person's do: a context menu or an editor may have taken that away.
    void activate() const
    {
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        tree()->setFocus();
    }
    void keys(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        // Keys sent to an inactive window would reach no shortcut, and a test of what they do would prove nothing.
        EXPECT_TRUE(form->isActiveWindow());
        QTest::keyClick(tree(), key, modifiers);
    }
    void undo() const { keys(Qt::Key_Z, Qt::ControlModifier); }

    // A right click on the node's row, then a click on the item of the context menu it opened.
    void fromContextMenu(const std::vector<std::string_view>& texts, const char* item) const
    {
        select(texts);
        QTest::mouseClick(tree()->viewport(), Qt::RightButton, {}, tree()->visualRect(indexOf(texts)).center());
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(open, nullptr) << "no context menu for " << item;
        QAction* chosen = action(item);
        ASSERT_TRUE(open->actions().contains(chosen)) << item;
        QTest::mouseClick(open, Qt::LeftButton, {}, open->actionGeometry(chosen).center());
    }
    QLineEdit* editor() const { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }
    void accept(QLineEdit* open) const
    {
        QPointer<QLineEdit> edited = open;
        QTest::keyClick(open, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !edited || !edited->isVisible(); }));
    }
    void drop(const std::string& path) const
    {
        QMimeData data;
        data.setUrls({BookOpener::fileUrl(path)});
        const QPoint at = tree()->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree()->viewport(), &enter);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree()->viewport(), &dropped);
        // The drop's import starts from the event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->importing(); }));
    }

    TempDirectory dir;
    std::unique_ptr<TForm1> form;
};

class UndoCommand;

struct CommandCase
{
    const char* name;
    std::function<void(UndoCommand&)> command;
    // What the status bar says the undo took back and the redo made again, after "Undone: " and "Redone: ".
    const char* told;
};

void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << c.name;
}

class UndoCommand : public UndoTest, public ::testing::WithParamInterface<CommandCase>
{
public:
    // The test's own helpers, for the cases.
    using UndoTest::accept;
    using UndoTest::action;
    using UndoTest::dir;
    using UndoTest::drop;
    using UndoTest::editor;
    using UndoTest::form;
    using UndoTest::fromContextMenu;
    using UndoTest::keys;
    using UndoTest::select;
};

// Each command through its real handler is one change: Ctrl+Z gives back the catalogue it started from, byte for
// byte and with every book's path, and so the paths file saved beside it byte for byte (a removed subtree's books
// have theirs again, an import's go with it); Ctrl+Shift+Z and Ctrl+Y make both again, byte for byte.
TEST_P(UndoCommand, CtrlZGivesBackTheCatalogueBeforeAndRedoTheOneAfter)
{
    // The model tells its views of every undo and redo as Qt's models must.
    QAbstractItemModelTester tester(form->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const Saved before = saved();
    const std::size_t steps = history().undoSteps();
    GetParam().command(*this);
    waitForImports(*form);
    MessageBox::takeShown();
    ASSERT_NE(before.paths, "") << "the books added at the start have their paths saved";
    const Saved after = saved();
    ASSERT_NE(after, before) << "the command changed nothing";
    EXPECT_EQ(history().undoSteps(), steps + 1) << "one command, one change";

    activate();
    const QString told = QString::fromUtf8(GetParam().told);
    undo();
    EXPECT_EQ(saved(), before);
    EXPECT_EQ(message(), "Undone: " + told);
    keys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(saved(), after);
    EXPECT_EQ(message(), "Redone: " + told);
    undo();
    EXPECT_EQ(saved(), before);
    EXPECT_EQ(message(), "Undone: " + told);
    keys(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(saved(), after);
    EXPECT_EQ(message(), "Redone: " + told);
    EXPECT_EQ(history().redoSteps(), 0u);
}

const CommandCase kCommands[] = {
    {"AddFiles",
        [](UndoCommand& t) {
            OpenDialog::setNextAnswer(std::vector<std::string> {t.dir.pathOf("lib/new/anna2.txt"),
                t.dir.pathOf("lib/new/nose.txt"), t.dir.pathOf("lib/new/empty.txt"), t.dir.pathOf("lib/gone.txt")});
            t.action("Addfiles1")->trigger();
        }, "adding 4 books"},
    {"AddDir",
        [](UndoCommand& t) {
            TForm2::setNextAnswer([](TForm2& dialog) {
                dialog.findChild<QComboBox*>("ComboBox1")->setCurrentIndex(1);
                return int(QDialog::Accepted);
            });
            t.action("Adddir1")->trigger();
        }, "adding 3 books"},
    {"Drop", [](UndoCommand& t) { t.drop(t.dir.pathOf("lib/new")); }, "adding 3 books"},
    {"RemoveSelectedByDel",
        [](UndoCommand& t) {
            t.select({"Tolstoy"});
            t.keys(Qt::Key_Delete);
        }, "removing \"Tolstoy\""},
    {"RemoveChildrenByAltDel",
        [](UndoCommand& t) {
            t.select({"Tolstoy"});
            t.keys(Qt::Key_Delete, Qt::AltModifier);
        }, "removing the contents of \"Tolstoy\""},
    {"RemoveAllByCtrlDel",
        [](UndoCommand& t) {
            MessageBox::setNextAnswer(QMessageBox::Yes);
            t.keys(Qt::Key_Delete, Qt::ControlModifier);
        }, "removing all books"},
    {"RemoveFromTheContextMenu",
        [](UndoCommand& t) {
            t.fromContextMenu({"Tolstoy", "War"}, "Remove2");
        }, "removing \"War\""},
    {"RemoveChildrenFromTheContextMenu", [](UndoCommand& t) { t.fromContextMenu({"Tolstoy"}, "Removechildren2"); }, "removing the contents of \"Tolstoy\""},
    {"RemoveAllFromTheContextMenu",
        [](UndoCommand& t) {
            MessageBox::setNextAnswer(QMessageBox::Yes);
            t.fromContextMenu({"Bunin"}, "Removeall2");
        }, "removing all books"},
    {"SortByName", [](UndoCommand& t) { t.action("AlphaSort1")->trigger(); }, "sorting by name"},
    {"SortByFileName", [](UndoCommand& t) { t.action("Sortbyfilename1")->trigger(); }, "sorting by file name"},
    {"SortChildren", [](UndoCommand& t) { t.fromContextMenu({"Tolstoy"}, "Sortchildren1"); }, "sorting the contents of \"Tolstoy\""},
    {"EditInPlace",
        [](UndoCommand& t) {
            t.select({"Bunin"});
            t.keys(Qt::Key_F2);
            QLineEdit* open = t.editor();
            ASSERT_NE(open, nullptr);
            open->setText(QStringLiteral("Бунин И. А."));
            t.accept(open);
        }, "renaming \"Bunin\""},
};

INSTANTIATE_TEST_SUITE_P(
    Commands, UndoCommand, ::testing::ValuesIn(kCommands), [](const auto& info) { return info.param.name; });

TEST_F(UndoTest, UndoOfARemovalSelectsWhatCameBackAndOpensWhatWasOpen)
{
    select({"Tolstoy", "War", "Volume 1"});
    select({"Tolstoy"});
    ASSERT_TRUE(expanded({"Tolstoy"}));
    ASSERT_TRUE(expanded({"Tolstoy", "War"}));
    keys(Qt::Key_Delete);
    ASSERT_EQ(node({"Tolstoy"}), nullptr);
    select({"Bunin"});

    undo();
    EXPECT_EQ(selected(), node({"Tolstoy"}));
    EXPECT_TRUE(expanded({"Tolstoy"}));
    EXPECT_TRUE(expanded({"Tolstoy", "War"}));
    EXPECT_FALSE(expanded({"Bunin"})) << "nothing else opened";

    // The redo selects what was selected before the undo.
    keys(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(selected(), node({"Bunin"}));
}

TEST_F(UndoTest, UndoOfRemoveAllOpensTheBranchesAgainAndSelectsTheNodeAgain)
{
    select({"Akhmatova", "Requiem"});
    select({"Tolstoy", "War", "Volume 1"});
    MessageBox::setNextAnswer(QMessageBox::Yes);
    keys(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(MessageBox::takeShown().size(), 1u);
    ASSERT_TRUE(catalogue().isEmpty());

    undo();
    EXPECT_EQ(selected(), node({"Tolstoy", "War", "Volume 1"}));
    EXPECT_TRUE(expanded({"Akhmatova"}));
    EXPECT_TRUE(expanded({"Tolstoy"}));
    EXPECT_TRUE(expanded({"Tolstoy", "War"}));
    EXPECT_FALSE(expanded({"Chekhov"}));
}

TEST_F(UndoTest, UndoOfAnImportTakesItsBooksBackWithTheirPathsAndRedoPutsThemBackOpen)
{
    const Saved before = saved();
    OpenDialog::setNextAnswer(
        std::vector<std::string> {dir.pathOf("lib/new/anna2.txt"), dir.pathOf("lib/new/nose.txt")});
    action("Addfiles1")->trigger();
    waitForImports(*form);
    select({"Gogol", "Nose"});
    const Saved after = saved();
    ASSERT_NE(after.tree.find("The Sequel [" + dir.pathOf("lib/new/anna2.txt") + "]"), std::string::npos) << after.tree;

    undo();
    EXPECT_EQ(saved(), before);
    EXPECT_EQ(node({"Gogol"}), nullptr);
    keys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(saved(), after);
    EXPECT_TRUE(expanded({"Gogol"})) << "open when the undo took it away";
    EXPECT_EQ(selected(), node({"Gogol", "Nose"}));
}

TEST_F(UndoTest, TheWindowKeepsAtLeastTheLastFiftyChanges)
{
    // By name "apple" goes before "Banana", by file name (bytes) after it: each sort below changes the order.
    catalogue().appendNode(nullptr, "apple");
    catalogue().appendNode(nullptr, "Banana");
    const Saved before = saved();
    for (int i = 0; i < 50; ++i)
        action(i % 2 == 0 ? "AlphaSort1" : "Sortbyfilename1")->trigger();
    EXPECT_EQ(history().undoSteps(), 50u);
    for (int i = 0; i < 50; ++i)
        undo();
    EXPECT_EQ(saved(), before);
    EXPECT_EQ(history().undoSteps(), 0u);
}

// While a text is being edited, the keys are the editor's: its own undo, the tree untouched.
TEST_F(UndoTest, CtrlZWhileEditingUndoesInTheEditorAndNotInTheTree)
{
    const Saved before = saved();
    const std::size_t steps = history().undoSteps();
    select({"Bunin"});
    tree()->edit(tree()->currentIndex());
    QLineEdit* open = editor();
    ASSERT_NE(open, nullptr);
    QTest::keyClicks(open, "xy");
    ASSERT_EQ(open->text(), "xy");
    QTest::keyClick(open, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(open->text(), "xy");
    EXPECT_EQ(editor(), open) << "the editor stays open";
    QTest::keyClick(open, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(open->text(), "xy");
    QTest::keyClick(open, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(open, Qt::Key_Escape);
    EXPECT_EQ(saved(), before);
    EXPECT_EQ(history().undoSteps(), steps);

    // The same in the find bar.
    QTest::keyClick(tree(), Qt::Key_F, Qt::ControlModifier);
    auto* findText = form->findChild<QLineEdit*>("FindText");
    ASSERT_EQ(QApplication::focusWidget(), findText);
    QTest::keyClicks(findText, "Tol");
    QTest::keyClick(findText, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(findText->text(), "Tol");
    EXPECT_EQ(saved(), before);
}

// An accepted edit that leaves the text as it was changes nothing and so is nothing to undo.
TEST_F(UndoTest, AnEditAcceptedAsItWasIsNoChange)
{
    const std::size_t steps = history().undoSteps();
    select({"Bunin"});
    tree()->edit(tree()->currentIndex());
    ASSERT_NE(editor(), nullptr);
    accept(editor());
    EXPECT_EQ(history().undoSteps(), steps);
}

// Until the progress dialog shows, the window still takes input; every command that would change the tree does
// nothing then (no box either), so the import stays one change.
TEST_F(UndoTest, WhileAnImportRunsNoCommandChangesTheTreeAndTheImportIsOneChange)
{
    ImportProgressDialog::setShowAfter(std::chrono::hours(1));
    const Saved beforeImport = saved();
    // The context menu's commands act on the node of the last right click, made before the import.
    fromContextMenu({"Chekhov"}, "Copyname1");
    activate();
    select({"Tolstoy"});
    bool held = false;
    ImportRun::setStepHook([&](std::size_t books) {
        if (books != 2)
            return;
        held = true;
        const std::string during = outline(catalogue(), true);
        MessageBox::setNextAnswer(QMessageBox::Yes);
        keys(Qt::Key_Delete);
        keys(Qt::Key_Delete, Qt::AltModifier);
        keys(Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_TRUE(MessageBox::takeShown().empty()) << "Remove all asked while an import ran";
        MessageBox::clearAnswers();
        for (const char* item : {"AlphaSort1", "Sortbyfilename1", "Removefile1", "Removechildren1"})
            action(item)->trigger();
        form->Remove2Click();
        form->Removechildren2Click();
        form->Sortchildren1Click();
        form->Editname1Click();
        keys(Qt::Key_F2);
        EXPECT_EQ(editor(), nullptr) << "an editor opened while an import ran";
        undo();
        keys(Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(outline(catalogue(), true), during);
    });
    OpenDialog::setNextAnswer(std::vector<std::string> {
        dir.pathOf("lib/new/anna2.txt"), dir.pathOf("lib/new/nose.txt"), dir.pathOf("lib/new/empty.txt")});
    action("Addfiles1")->trigger();
    waitForImports(*form);
    ImportRun::setStepHook({});
    ASSERT_TRUE(held);
    EXPECT_NE(saved(), beforeImport);
    undo();
    EXPECT_EQ(saved(), beforeImport) << "the import is taken back whole";
}

// An edit left open as an import starts (files dropped meanwhile) is stored before it, as a change of its own.
TEST_F(UndoTest, AnEditOpenAsAnImportStartsIsItsOwnChangeBeforeTheImport)
{
    const Saved before = saved();
    select({"Bunin"});
    tree()->edit(tree()->currentIndex());
    QLineEdit* open = editor();
    ASSERT_NE(open, nullptr);
    open->setText(QStringLiteral("Edited"));
    drop(dir.pathOf("lib/new/nose.txt"));
    waitForImports(*form);
    ASSERT_NE(node({"Edited"}), nullptr);
    ASSERT_NE(node({"Gogol"}), nullptr);
    undo();
    EXPECT_EQ(node({"Gogol"}), nullptr);
    EXPECT_NE(node({"Edited"}), nullptr);
    undo();
    EXPECT_EQ(saved(), before);
}

// The status bar tells what an import did until the selection moves.
TEST_F(UndoTest, AfterAnImportTheStatusBarSaysWhatItAddedUntilTheSelectionMoves)
{
    select({"Bunin"});
    OpenDialog::setNextAnswer(std::vector<std::string> {dir.pathOf("lib/new/anna2.txt"), dir.pathOf("lib/new/nose.txt"),
        dir.pathOf("lib/new/empty.txt"), dir.pathOf("lib/gone.txt")});
    action("Addfiles1")->trigger();
    waitForImports(*form);
    EXPECT_EQ(message().toStdString(), "Added 4 books, of them 1 \"Dead\" and 1 \"Empty\".");
    keys(Qt::Key_Down);
    EXPECT_EQ(message().toStdString(), "");

    // Add dir on lib/new with the first mask, *.txt, over a directory holding no such file.
    dir.write("lib/new/notes.dat", "x");
    TForm2::setNextAnswer([](TForm2& dialog) {
        dialog.findChild<QComboBox*>("ComboBox1")->setCurrentIndex(0);
        dialog.findChild<QCheckBox*>("CheckBox1")->setChecked(false);
        return int(QDialog::Accepted);
    });
    ::unlink(dir.pathOf("lib/new/anna2.txt").c_str());
    ::unlink(dir.pathOf("lib/new/nose.txt").c_str());
    ::unlink(dir.pathOf("lib/new/empty.txt").c_str());
    action("Adddir1")->trigger();
    waitForImports(*form);
    EXPECT_EQ(message().toStdString(), "No file matched the mask *.txt.");
}

TEST_F(UndoTest, AnEditWithCharactersTheCodePageLacksSaysTheyBecameQuestionMarks)
{
    select({"Bunin"});
    tree()->edit(tree()->currentIndex());
    ASSERT_NE(editor(), nullptr);
    editor()->setText(QStringLiteral("Бунин \u65E5\u672C"));
    accept(editor());
    EXPECT_EQ(node({"Bunin"}), nullptr);
    EXPECT_NE(node({"\xc1\xf3\xed\xe8\xed ??"}), nullptr);
    EXPECT_EQ(message().toStdString(), "Characters that code page 1251 lacks were replaced by \"?\".");

    // Every character of a text in the code page: nothing to say.
    keys(Qt::Key_Up);
    tree()->edit(tree()->currentIndex());
    ASSERT_NE(editor(), nullptr);
    editor()->setText(QStringLiteral("Ёжик"));
    accept(editor());
    EXPECT_EQ(message().toStdString(), "");
}

} // namespace
