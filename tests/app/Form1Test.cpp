// SPDX-License-Identifier: GPL-3.0-or-later

#include "Form1.h"
#include "CatalogueModel.h"
#include "FileContents.h"
#include "ImportWait.h"
#include "OpenDialog.h"
#include "RecoveryCopy.h"
#include "ScopedEnvironment.h"
#include "TempDirectory.h"
#include "TreeOutline.h"
#include "Unprivileged.h"
#include "app/MessageBox.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"
#include "storage/CatalogueFile.h"
#include "storage/CatalogueLocation.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using vellora::app::CatalogueModel;
using vellora::app::MessageBox;
using vellora::app::OpenDialog;
using vellora::test::readFile;
using vellora::test::ScopedEnvironment;
using vellora::test::TempDirectory;
using vellora::test::waitForImports;

// Uses lstat, so a symbolic link counts as existing even when its target is gone. Any failure of
// the call, not just a missing file, reads as absent.
bool exists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// The paths of the books a window adds, in the order they are added.
class AddedBooks
{
public:
    // The recorder hooks the model's rowsInserted signal. The handler keeps this and a reference
    // to the form, so the recorder has to stay alive for as long as rows may still be inserted.
    explicit AddedBooks(TForm1& form)
    {
        m_connection = QObject::connect(form.model(), &QAbstractItemModel::rowsInserted, form.model(),
            [this, &form](const QModelIndex& parent, int first, int last) {
                // The signal reports a run of rows under one parent with both ends included: first
                // 2 and last 4 stand for three nodes.
                for (int row = first; row <= last; ++row) {
                    const vellora::CatalogueNode* node = CatalogueModel::nodeAt(form.model()->index(row, 0, parent));
                    // A node without a path, such as an author's heading, adds nothing to m_paths
                    // but still adds a cursor below. The two lists can therefore differ in length
                    // and must not be matched by index.
                    if (node->hasPath())
                        m_paths.emplace_back(node->path());
                    // The cursor is sampled at the moment of insertion, because by the time an
                    // import has been waited for the tree has its default cursor back.
                    m_cursors.push_back(form.findChild<QTreeView*>("Tree")->cursor().shape());
                }
            });
    }
    const std::vector<std::string>& paths() const { return m_paths; }
    const std::vector<Qt::CursorShape>& cursors() const { return m_cursors; }

private:
    QMetaObject::Connection m_connection;
    std::vector<std::string> m_paths;
    std::vector<Qt::CursorShape> m_cursors;
};

// The queued answers and the record of shown boxes are static, so they outlive a test. The fixture
// empties them on both sides of each test to keep one test's leftovers from answering another's
// box.
class Form1Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageBox::clearAnswers();
        MessageBox::takeShown();
        OpenDialog::clearAnswers();
    }
    void TearDown() override
    {
        // A test that expects a box has to take it, through onlyBox or takeShown, before it ends;
        // a box left over fails the test here.
        EXPECT_TRUE(MessageBox::takeShown().empty()) << "a box no test expected";
        MessageBox::clearAnswers();
        OpenDialog::clearAnswers();
    }

    // Nothing is created at this path. It is handed to the window so that the catalogue it works
    // out from the executable's directory is the one catalogue() names.
    std::string executable() const { return m_dir.pathOf("vellora"); }
    std::string catalogue() const { return m_dir.pathOf("Vellora.dat"); }

    static QTreeView* treeOf(TForm1& form) { return form.findChild<QTreeView*>("Tree"); }
    // Qt sets this attribute when a widget is given a cursor and clears it on unsetCursor. It
    // tells a tree with no cursor of its own from one that was explicitly given an arrow.
    static bool cursorIsSet(TForm1& form) { return treeOf(form)->testAttribute(Qt::WA_SetCursor); }

    // The one box a step should have shown.
    static MessageBox::Shown onlyBox()
    {
        auto shown = MessageBox::takeShown();
        // An ASSERT cannot be used in a function that returns a value, so a wrong count is
        // recorded and execution goes on. That is why the return below must cope with an empty
        // list instead of calling front() on it.
        EXPECT_EQ(shown.size(), 1u);
        return shown.empty() ? MessageBox::Shown {} : shown.front();
    }

    // The test body's locals are destroyed before the fixture, so the directory is still there
    // while a window saves or lets go of its catalogue.
    TempDirectory m_dir;
};

TEST_F(Form1Test, IsTheLaidOutMainWindow)
{
    TForm1 form(executable());
    EXPECT_EQ(form.objectName(), "Form1");
    EXPECT_EQ(form.windowTitle(), "Vellora");
    EXPECT_EQ(form.pos(), QPoint(194, 189));
    auto* menuBar = form.findChild<QMenuBar*>("MainMenu1");
    ASSERT_NE(menuBar, nullptr);
    EXPECT_EQ(form.menuBar(), menuBar);
    // The menu bar takes its height from the main window, so it is added to the 277 pixels of the
    // rest. With a menu bar 22 pixels high the window would be 299 high; the sum keeps the check
    // independent of the style and font in use.
    EXPECT_EQ(form.size(), QSize(435, 277 + menuBar->sizeHint().height()));
    EXPECT_LT(form.minimumWidth(), form.width()) << "the window is sizable";

    auto* tree = treeOf(form);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(form.centralWidget(), tree);
    EXPECT_TRUE(tree->uniformRowHeights());
    EXPECT_EQ(tree->indentation(), 19);
    EXPECT_TRUE(tree->rootIsDecorated());
    EXPECT_TRUE(tree->isHeaderHidden());
    EXPECT_EQ(tree->model(), form.model());

    auto* statusBar = form.findChild<QStatusBar*>("StatusBar1");
    ASSERT_NE(statusBar, nullptr);
    EXPECT_EQ(form.statusBar(), statusBar);
    auto* panel = statusBar->findChild<QLabel*>("StatusBar1Panel0");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text(), "");

    auto* add = menuBar->findChild<QMenu*>("Add1");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->title(), "&Add");
    const auto actions = add->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->objectName(), "Addfiles1");
    EXPECT_EQ(actions[0]->text(), "Add &file(s)");
    EXPECT_EQ(actions[1]->objectName(), "Adddir1");
    EXPECT_EQ(actions[1]->text(), "Add &dir");
}

// A save written in place that was cut short left a torn catalogue and its recovery copy: the window finishes the
// save from the copy as it loads, and says so in its status bar.
TEST_F(Form1Test, FinishesAnInterruptedSaveFromItsRecoveryCopyAndSaysSo)
{
    // The window looks for recovery copies under this directory, so the variable has to be set
    // before the window is made.
    const ScopedEnvironment dataHome("XDG_DATA_HOME", m_dir.pathOf("data"));
    const std::string whole = "New author\r\n\tNew book\r\n\tAnother new book\r\n";
    // The first 20 bytes end inside the second line: "New author" with its line end is 12, the tab
    // makes 13, and "New boo" makes 20. The old text follows at once, as when a shorter new
    // beginning has been written over a longer old file.
    vellora::test::writeFile(catalogue(), whole.substr(0, 20) + "old author's tail\r\n\tOld book\r\n");
    char real[PATH_MAX];
    // Both the copy's file name and the record in it use the resolved path, so the catalogue must
    // already exist when realpath and stat are called.
    ASSERT_NE(::realpath(catalogue().c_str(), real), nullptr);
    struct stat info = {};
    ASSERT_EQ(::stat(real, &info), 0);
    const std::string copy = vellora::recoveryCopyPath(m_dir.pathOf("data/vellora"), real);
    // The record ties the whole text to the torn file by path and inode number. It has to be in
    // place before the window is made, as recovery happens during loading.
    ASSERT_EQ(vellora::writeRecoveryCopy(copy, {{real, info.st_ino, whole, std::nullopt}}), 0);

    TForm1 form(executable());
    EXPECT_EQ(vellora::test::outline(form.catalogue()), "New author\n\tNew book\n\tAnother new book\n");
    auto* statusBar = form.findChild<QStatusBar*>("StatusBar1");
    EXPECT_EQ(statusBar->currentMessage(),
        QString::fromStdString(catalogue() + ": an interrupted save was finished from its recovery copy"));
    // Recovery does more than fill the tree: the file on disk is made whole again, and then the
    // copy is no longer needed.
    EXPECT_EQ(readFile(catalogue()), whole);
    EXPECT_FALSE(exists(copy));

    // The notice goes with the selection it was told under; the book then selected, whose path the copy did not
    // hold, says that its file is not known.
    const vellora::Catalogue& tree = form.catalogue();
    // The first author's first child is "New book". Making it the current item is what clears the
    // message and fills the panel, as a click would.
    form.findChild<QTreeView*>("Tree")->setCurrentIndex(form.model()->indexOf(tree.child(tree.topLevel(0), 0)));
    EXPECT_EQ(statusBar->currentMessage(), "");
    EXPECT_EQ(form.findChild<QLabel*>("StatusBar1Panel0")->text(), "file not known");
}

TEST_F(Form1Test, KeepsItsCatalogueBesideTheExecutable)
{
    // The directory's name holds dots, so a data path worked out by cutting at a dot instead of at
    // the last slash would fail here.
    ASSERT_EQ(::mkdir(m_dir.pathOf("v.1.2").c_str(), 0755), 0);
    TForm1 form(m_dir.pathOf("v.1.2/vellora"));
    EXPECT_EQ(form.dataPath(), m_dir.pathOf("v.1.2/Vellora.dat"));
}

// Without an executable of the test's own, the window's is the running program's, as the kernel reports it.
TEST_F(Form1Test, KeepsItsCatalogueByTheRunningProgramUnlessGivenAnother)
{
    const TForm1 form;
    // The expected path comes from the same lookup the window relies on, so the test holds whether
    // or not the build directory can be written.
    EXPECT_EQ(form.dataPath(), vellora::catalogueLocation(vellora::executableDirectory()));
}

// An installed copy: the executable's directory is not the user's to write and holds no catalogue, so the
// catalogue is the user's data directory's, which the first save makes.
TEST_F(Form1Test, AnInstalledCopyKeepsItsCatalogueInTheUsersDataDirectoryMadeAtTheFirstSave)
{
    // Root can write to a directory whatever its mode, so the read-only directory below means
    // something just for an ordinary user. A true result ends this run of the body.
    if (vellora::test::rerunAsNobody())
        return;
    const std::string bin = m_dir.pathOf("bin");
    ASSERT_EQ(::mkdir(bin.c_str(), 0555), 0);
    ScopedEnvironment dataHome("XDG_DATA_HOME", m_dir.pathOf("data"));
    const std::string expected = m_dir.pathOf("data/vellora/Vellora.dat");
    // Checks the choice of location by itself first, so that a wrong choice is not mistaken for a
    // fault in the window.
    ASSERT_EQ(vellora::catalogueLocation(bin), expected);
    {
        // The inner block matters: this window holds the catalogue until it is destroyed, and the
        // next window needs to take the same file.
        TForm1 form(bin + "/vellora");
        EXPECT_EQ(form.dataPath(), expected);
        EXPECT_FALSE(exists(m_dir.pathOf("data"))) << "nothing is made before the first save";
        form.catalogue().appendNode(nullptr, "Installed");
        form.close();
    }
    EXPECT_EQ(readFile(expected), "Installed\r\n");
    struct stat info;
    ASSERT_EQ(::stat(m_dir.pathOf("data/vellora").c_str(), &info), 0);
    // The mask drops the file type bits from st_mode. What remains must be access for the owner
    // and nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The next start finds it there, and holds it.
    TForm1 next(bin + "/vellora");
    EXPECT_EQ(vellora::test::outline(next.catalogue()), "Installed\n");
    // The second window is still alive, so an exclusive open of the same file has to be refused.
    EXPECT_THROW(vellora::CatalogueFile(expected, vellora::CatalogueFile::Access::Exclusive), vellora::CatalogueError);
}

// A user without a home directory: an installed window would keep its catalogue in a directory that cannot be
// made. The start says so, and where the catalogue would have to go, before anything is added and lost.
TEST_F(Form1Test, AStartWithNoHomeSaysTheCatalogueCannotBeKeptAndWhere)
{
    if (vellora::test::rerunAsNobody())
        return;
    const std::string bin = m_dir.pathOf("bin");
    ASSERT_EQ(::mkdir(bin.c_str(), 0555), 0);
    ScopedEnvironment dataHome("XDG_DATA_HOME", "");
    ScopedEnvironment home("HOME", "/nonexistent");
    TForm1 form(bin + "/vellora");
    ASSERT_EQ(form.dataPath(), "/nonexistent/.local/share/vellora/Vellora.dat");
    // The message names / because it is the nearest directory on the way to the catalogue that
    // exists, and an ordinary user cannot create /nonexistent in it.
    const QString told = "The catalogue cannot be kept: it would have to be saved as "
                         "/nonexistent/.local/share/vellora/Vellora.dat, and / cannot be written. Set HOME or "
                         "XDG_DATA_HOME to a folder of your own.";
    EXPECT_EQ(form.findChild<QStatusBar*>("StatusBar1")->currentMessage(), told);
    // The answer has to be queued before the call, since the box is shown and answered inside it.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    ::testing::internal::CaptureStderr();
    form.reportCatalogueNotKept();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("/nonexistent/.local/share/vellora/Vellora.dat cannot be made"), std::string::npos) << said;
    const MessageBox::Shown box = onlyBox();
    EXPECT_EQ(box.text, told);
    EXPECT_EQ(box.icon, QMessageBox::Critical);

    // With a home of its own the same window can keep it, and says nothing.
    ScopedEnvironment ownHome("HOME", m_dir.path());
    TForm1 housed(bin + "/vellora");
    EXPECT_EQ(housed.dataPath(), m_dir.pathOf(".local/share/vellora/Vellora.dat"));
    EXPECT_EQ(housed.findChild<QStatusBar*>("StatusBar1")->currentMessage(), "");
    // No answer is queued here, as no box is due; one shown by mistake would be caught in
    // TearDown.
    housed.reportCatalogueNotKept();
}

TEST_F(Form1Test, TheWindowHoldsItsCatalogueForTheWholeRun)
{
    m_dir.write("Vellora.dat", "Mine\r\n");
    const std::string book = m_dir.write("book.txt", "Author\r\nTitle\r\n");
    {
        TForm1 form(executable());
        using vellora::CatalogueFile;
        // Even a shared open is refused, which shows that the window's own hold is exclusive and
        // not just a reader's.
        for (const auto access : {CatalogueFile::Access::Exclusive, CatalogueFile::Access::Shared}) {
            try {
                CatalogueFile other(catalogue(), access);
                // Reached when the constructor did not throw, which means the open succeeded.
                ADD_FAILURE() << "the window's catalogue could be opened while the window runs";
            } catch (const vellora::CatalogueError& error) {
                EXPECT_EQ(error.reason(), "another process is using it");
            }
        }
#ifdef VELLORA_CLI_PATH
        // The command-line tool fails at once instead of saving under the window.
        const std::string command = std::string("'") + VELLORA_CLI_PATH + "' add '" + catalogue() + "' '" + book
            + "' >'" + m_dir.pathOf("cli.out") + "' 2>&1";
        // The paths are in single quotes so that the shell takes them literally. Standard output
        // is redirected first and standard error then joined to it, so the tool's complaint lands
        // in cli.out; the other order would send it to the test's own output.
        EXPECT_NE(std::system(command.c_str()), 0);
        const std::string said = readFile(m_dir.pathOf("cli.out"));
        EXPECT_NE(said.find("another process is using it"), std::string::npos) << said;
        EXPECT_EQ(readFile(catalogue()), "Mine\r\n");
#endif
        // Still held once the close's save has put a new file in its place.
        form.catalogue().appendNode(nullptr, "More");
        form.close();
        // Closing the window does not release the catalogue; destroying the form at the end of
        // this block does, as the checks after it show.
        EXPECT_THROW(CatalogueFile(catalogue(), CatalogueFile::Access::Shared), vellora::CatalogueError);
    }
    EXPECT_EQ(readFile(catalogue()), "Mine\r\nMore\r\n");
    EXPECT_NO_THROW(vellora::CatalogueFile(catalogue(), vellora::CatalogueFile::Access::Exclusive))
        << "let go with the window";
}

struct StartCase
{
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters, digits or underscores.
    const char* name;
    const char* contents; // nullptr: no file
    // The tree expected after loading, one node a line, with a tab for each level.
    const char* tree;
};

class StartUp : public Form1Test, public ::testing::WithParamInterface<StartCase>
{
};

TEST_P(StartUp, LoadsWhatItCanWithoutABoxAndShowsTheDefaultCursor)
{
    const StartCase& start = GetParam();
    // A null pointer leaves the directory without a catalogue, while an empty string writes a file
    // of no bytes. The two are separate cases with the same expected tree.
    if (start.contents)
        m_dir.write("Vellora.dat", start.contents);
    TForm1 form(executable());
    EXPECT_EQ(vellora::test::outline(form.catalogue()), start.tree);
    EXPECT_EQ(form.model()->rowCount(), static_cast<int>(form.catalogue().topLevelCount()));
    EXPECT_FALSE(cursorIsSet(form));
    EXPECT_TRUE(MessageBox::takeShown().empty());
}

// In BadPartWay the line "deep" has four tabs, but under S, at one tab, the next line can have two
// at most. Loading stops there: A and S are kept, and B is not loaded although its own line is
// sound.
INSTANTIATE_TEST_SUITE_P(Catalogues, StartUp,
    ::testing::Values(StartCase {"Missing", nullptr, ""}, StartCase {"Empty", "", ""},
        StartCase {"Good", "A\r\n\tS\r\n\t\tT\r\nB\r\n", "A\n\tS\n\t\tT\nB\n"},
        StartCase {"BadPartWay", "A\r\n\tS\r\n\t\t\t\tdeep\r\nB\r\n", "A\n\tS\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Form1Test, CloseWritesTheCatalogueEvenWhenNothingChanged)
{
    // LF line ends load as well as CR LF; the save writes CR LF, so a rewrite shows in the bytes.
    m_dir.write("Vellora.dat", "A\n\tB\n");
    {
        TForm1 form(executable());
        form.close();
        // The form is still alive after close, so the tree can be asked whether the save gave its
        // default cursor back.
        EXPECT_FALSE(cursorIsSet(form));
    }
    EXPECT_EQ(readFile(catalogue()), "A\r\n\tB\r\n");
    EXPECT_FALSE(exists(catalogue() + ".bak")) << "a catalogue that loaded whole needs no backup";
}

TEST_F(Form1Test, FirstCloseCreatesTheCatalogue)
{
    {
        TForm1 form(executable());
        form.catalogue().appendNode(nullptr, "Author");
        form.FormClose();
    }
    EXPECT_EQ(readFile(catalogue()), "Author\r\n");
}

TEST_F(Form1Test, SaveThatFailsShowsTheBoxWithThePathOnItsOwnLine)
{
    // Nothing can be created in /proc, whoever runs the test, nor in a data directory there.
    ScopedEnvironment dataHome("XDG_DATA_HOME", "/proc/vellora-data");
    TForm1 form(std::string("/proc/vellora"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    ::testing::internal::CaptureStderr();
    // Calls the close handler directly; the save and the report of its failure both happen inside
    // it.
    form.FormClose();
    // The box stays as it is; why the save failed goes to standard error, as the unattended save says it.
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Standard error gets the path on the same line as the message, whereas the box below puts it
    // after a line break.
    EXPECT_NE(said.find("Cannot save tree to file " + form.dataPath() + ": Cannot create file"), std::string::npos)
        << said;
    const MessageBox::Shown box = onlyBox();
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, QString::fromStdString("Cannot save tree to file\n" + form.dataPath()));
    // rfind with position 0 can match just at the start, so this is a prefix test. It confirms
    // that the location chosen is really one that cannot be written.
    EXPECT_EQ(form.dataPath().rfind("/proc/", 0), 0u) << form.dataPath();
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    // The default cursor comes back after a failed save too, not just after a good one.
    EXPECT_FALSE(cursorIsSet(form));
}

TEST_F(Form1Test, AnUnattendedSaveReportsOnStderrAndShowsNoBox)
{
    ScopedEnvironment dataHome("XDG_DATA_HOME", "/proc/vellora-data");
    TForm1 form(std::string("/proc/vellora"));
    ::testing::internal::CaptureStderr();
    // No answer is queued, since this way of saving must not wait for a user.
    form.saveUnattended();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Cannot save tree to file " + form.dataPath()), std::string::npos) << said;
    EXPECT_TRUE(MessageBox::takeShown().empty());
}

TEST_F(Form1Test, TheEndOfTheProgramSavesOnceUnlessTheCloseHasSaved)
{
    {
        TForm1 form(executable());
        form.catalogue().appendNode(nullptr, "A");
        form.saveUnlessClosed();
        EXPECT_EQ(readFile(catalogue()), "A\r\n");
        form.catalogue().appendNode(nullptr, "B");
        // The first call wrote A and marked the end as dealt with. B is added afterwards, so a
        // second save would show as a second line in the file.
        form.saveUnlessClosed();
        EXPECT_EQ(readFile(catalogue()), "A\r\n") << "the program ends only once";
    }
    {
        TForm1 form(executable());
        form.catalogue().appendNode(nullptr, "C");
        form.close();
        ::unlink(catalogue().c_str());
        // The file was removed after the close had saved, so a second save would give itself away
        // by creating it again.
        form.saveUnlessClosed();
        EXPECT_FALSE(exists(catalogue())) << "the close has saved already";
    }
}

TEST_F(Form1Test, AClosingAfterAnUnattendedEndShowsNoBox)
{
    ScopedEnvironment dataHome("XDG_DATA_HOME", "/proc/vellora-data");
    TForm1 form(std::string("/proc/vellora"));
    ::testing::internal::CaptureStderr();
    // The failed attempt still counts as the save at the program's end, so the close that follows
    // does not try again with a box.
    form.saveUnlessClosed();
    form.close();
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(MessageBox::takeShown().empty());
}

// The dialog is made as it is shown and goes as it closes: until then, and after, no directory is listed for it.
TEST_F(Form1Test, OpenDialogIsSetUpForSeveralExistingFilesAndLinksAsThemselvesWhenShown)
{
    TForm1 form(executable());
    EXPECT_EQ(form.findChild<QFileDialog*>(), nullptr) << "a file dialog before the first Add file(s)";
    // The checks on the dialog sit in the callback; without this flag the test would pass if the
    // callback never ran.
    bool seen = false;
    // The callback stands in for the user while the dialog exists, and returning nullopt means
    // cancel. It returns a value, so it has to use EXPECT and guard its own null pointers.
    OpenDialog::setNextAnswer([&](QFileDialog& dialog) -> OpenDialog::Choice {
        seen = true;
        EXPECT_EQ(form.findChild<QFileDialog*>("OpenDialog1"), &dialog);
        EXPECT_EQ(dialog.windowTitle(), "Browse Files");
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontResolveSymlinks));
        EXPECT_EQ(dialog.nameFilters(),
            QStringList({OpenDialog::textFilesFilter(), OpenDialog::allFilesFilter(), OpenDialog::booksFilter(),
                OpenDialog::collectionIndexFilter()}));
        EXPECT_EQ(dialog.selectedNameFilter(), "Text Files (*.txt)");
        // The list reads as the system's own names, with no patterns of Qt's after them.
        auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
        EXPECT_NE(types, nullptr);
        if (types) {
            QStringList shown;
            for (int i = 0; i < types->count(); ++i)
                shown << types->itemText(i);
            EXPECT_EQ(shown,
                QStringList({"Text Files (*.txt)", "All Files", "Books (*.txt *.htm *.html *.fb2 *.fb2.zip *.epub *.zip)",
                    "Collection index (*.inpx)"}));
            EXPECT_EQ(types->currentText(), "Text Files (*.txt)");
        }
        return std::nullopt;
    });
    form.Addfiles1Click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(form.findChild<QFileDialog*>(), nullptr) << "the file dialog outlived its showing";
}

// The first showing opens the directory that was current when the window was made, whatever came after.
TEST_F(Form1Test, OpenDialogFirstOpensTheDirectoryCurrentAtTheStart)
{
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::mkdir(m_dir.pathOf("start").c_str(), 0755), 0);
    ASSERT_EQ(::chdir(m_dir.pathOf("start").c_str()), 0);
    // The window has to be made between the two chdir calls, as it takes note of the current
    // directory when it is constructed.
    auto form = std::make_unique<TForm1>(executable());
    // The current directory belongs to the whole process, so it is put back for later tests. Doing
    // so before the dialog opens also shows that the dialog does not read it afresh.
    ASSERT_EQ(::chdir(previous), 0);
    QString directoryShown;
    OpenDialog::setNextAnswer([&](QFileDialog& dialog) -> OpenDialog::Choice {
        directoryShown = dialog.directory().absolutePath();
        return std::nullopt;
    });
    form->Addfiles1Click();
    EXPECT_EQ(directoryShown, QString::fromStdString(m_dir.pathOf("start")));
}

// Qt sizes the detail view's columns for short samples; once the directory is listed they take what they show and
// the dialog grows to show them all.
TEST_F(Form1Test, OpenDialogShowsItsColumnsUncut)
{
    m_dir.write("a book of a rather long name that takes some room.txt", "x\r\n");
    TForm1 form(executable());
    OpenDialog::setNextAnswer([&](QFileDialog& dialog) -> OpenDialog::Choice {
        dialog.setDirectory(QString::fromStdString(m_dir.path()));
        dialog.setViewMode(QFileDialog::Detail);
        // The dialog is shown from the callback because the columns and the window are given their
        // sizes once it is on screen.
        dialog.show();
        auto* view = dialog.findChild<QTreeView*>("treeView");
        EXPECT_NE(view, nullptr);
        if (!view)
            return std::nullopt;
        // Listed, and a row of it shown.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) > 0; }));
        QHeaderView* header = view->header();
        // The sum is taken again at each poll, because the columns and the dialog may both still
        // be changing size.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            int total = 0;
            for (int column = 0; column < header->count(); ++column)
                total += header->sectionSize(column);
            return total <= view->viewport()->width();
        })) << "the columns reach past the view";

        // The size, type and date whole; a long name may be shortened where the screen is narrow.
        const QAbstractItemView* items = view;
        for (int column = 1; column < header->count(); ++column)
            EXPECT_GE(header->sectionSize(column), items->sizeHintForColumn(column)) << "column " << column;
        dialog.hide();
        return std::nullopt;
    });
    form.Addfiles1Click();
}

TEST_F(Form1Test, AddFilesAddsEachChosenFileInOrderUnderItsOwnBytes)
{
    // A name that is not valid UTF-8 must reach the book as it is on disk.
    const std::string odd = m_dir.write("\xff\xfe odd.txt", "Odd Author\r\nOdd Title\r\n");
    const std::string plain = m_dir.write("plain.txt", "Plain Author\r\nPlain Title\r\n");
    const std::string missing = m_dir.pathOf("gone.txt");
    TForm1 form(executable());
    // Has to be attached before the action is triggered, or the first insertions would be missed.
    AddedBooks added(form);
    // The list holds a file that does not exist and one chosen twice. Both must still give a book
    // for each choice, four in all, in the order chosen.
    OpenDialog::setNextAnswer(std::vector<std::string> {odd, plain, missing, plain});
    // Triggers the menu action instead of calling the handler, so the connection between them is
    // tested as well.
    form.findChild<QAction*>("Addfiles1")->trigger();
    // The import goes on after the handler has returned, so the tree is complete only once this
    // wait is over.
    waitForImports(form);
    EXPECT_EQ(added.paths(), (std::vector<std::string> {odd, plain, missing, plain}));
    for (const Qt::CursorShape shape : added.cursors())
        EXPECT_EQ(shape, Qt::WaitCursor);
    EXPECT_FALSE(cursorIsSet(form));
}

TEST_F(Form1Test, CancelledOpenDialogChangesNothingTheCursorIncluded)
{
    TForm1 form(executable());
    // A cross is neither the default nor the wait cursor, so both setting a cursor and resetting
    // it would show up.
    treeOf(form)->setCursor(Qt::CrossCursor);
    OpenDialog::setNextAnswer(std::nullopt);
    form.Addfiles1Click();
    EXPECT_FALSE(form.importing());
    EXPECT_TRUE(form.catalogue().isEmpty());
    EXPECT_EQ(treeOf(form)->cursor().shape(), Qt::CrossCursor);
}

TEST_F(Form1Test, OpenDialogShowsTheLastConfirmedFilterAndFirstFileAgain)
{
    const std::string first = m_dir.write("first.txt", "x\r\n");
    const std::string second = m_dir.write("second.txt", "y\r\n");
    TForm1 form(executable());
    OpenDialog::setNextAnswer([&](QFileDialog& dialog) -> OpenDialog::Choice {
        dialog.selectNameFilter(OpenDialog::allFilesFilter());
        return std::vector<std::string> {first, second};
    });
    form.Addfiles1Click();
    waitForImports(form);

    QString filterShown;
    QString directoryShown;
    QStringList filesShown;
    // Runs inside the callback because the dialog is gone once the click handler returns. Each
    // showing overwrites the values of the one before.
    const auto look = [&](QFileDialog& dialog) {
        filterShown = dialog.selectedNameFilter();
        directoryShown = dialog.directory().absolutePath();
        filesShown = dialog.selectedFiles();
    };
    OpenDialog::setNextAnswer([&](QFileDialog& dialog) -> OpenDialog::Choice {
        look(dialog);
        dialog.selectNameFilter(OpenDialog::textFilesFilter()); // changed, then cancelled
        return std::nullopt;
    });
    form.Addfiles1Click();
    EXPECT_EQ(filterShown, "All Files");
    EXPECT_EQ(directoryShown, QString::fromStdString(m_dir.path()));
    // Two files were chosen, but just the first is offered again.
    EXPECT_EQ(filesShown, QStringList {QString::fromStdString(first)});

    OpenDialog::setNextAnswer([&](QFileDialog& dialog) -> OpenDialog::Choice {
        look(dialog);
        return std::nullopt;
    });
    form.Addfiles1Click();
    EXPECT_EQ(filterShown, "All Files") << "a cancelled showing is not remembered";
    // With true the outline adds each book's path in square brackets, so the books can be looked
    // up by file.
    const std::string books = vellora::test::outline(form.catalogue(), true);
    EXPECT_NE(books.find("[" + first + "]"), std::string::npos) << books;
    EXPECT_NE(books.find("[" + second + "]"), std::string::npos) << books;
}

TEST_F(Form1Test, AnExceptionFromAHandlerIsShownWithAFullStopAndTheWindowGoesOn)
{
    const std::string book = m_dir.write("book.txt", "Author\r\nTitle\r\n");
    TForm1 form(executable());
    // The hook is static and makes allocations fail for every catalogue in the process, so it is
    // set after the window has been made and cleared as soon as the import is over.
    vellora::Catalogue::setAllocationFailureForTesting([] { return true; });
    OpenDialog::setNextAnswer(std::vector<std::string> {book});
    MessageBox::setNextAnswer(QMessageBox::Ok);
    form.Addfiles1Click();
    waitForImports(form);
    vellora::Catalogue::setAllocationFailureForTesting({});
    const MessageBox::Shown box = onlyBox();
    EXPECT_EQ(box.caption, "Vellora");
    EXPECT_EQ(box.text, "Unable to insert an item.");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_FALSE(cursorIsSet(form));

    OpenDialog::setNextAnswer(std::vector<std::string> {book});
    form.Addfiles1Click();
    waitForImports(form);
    // The same book is accepted on the second try, and its author is the single top-level node,
    // with nothing extra left by the failed one.
    EXPECT_EQ(form.catalogue().topLevelCount(), 1u);
}

} // namespace
