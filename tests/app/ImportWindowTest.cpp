// SPDX-License-Identifier: GPL-3.0-or-later

#include "BookOpener.h"
#include "CatalogueModel.h"
#include "Form1.h"
#include "ImportProgressDialog.h"
#include "ImportRun.h"
#include "ImportWait.h"
#include "OpenDialog.h"
#include "ProgressDialog.h"
#include "SmallLibrary.h"
#include "TempDirectory.h"
#include "TreeOutline.h"
#include "app/MessageBox.h"
#include "catalogue/Catalogue.h"
#include "import_dialog/Form2.h"
#include "storage/CatalogueFile.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include <unistd.h>

namespace {

using namespace vellora;
using vellora::app::CatalogueModel;
using vellora::app::ImportProgressDialog;
using vellora::app::ImportRun;
using vellora::app::MessageBox;
using vellora::app::OpenDialog;
using vellora::test::progressDialog;
using vellora::test::SmallLibrary;
using vellora::test::TempDirectory;
using vellora::test::waitForImports;
using namespace std::chrono_literals;

// The window's imports under the progress dialog: Add dir and Add file(s) through their dialogs' seams, the
// dialog shown at once and brought up to date at every file.
class ImportWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageBox::clearAnswers();
        MessageBox::takeShown();
        OpenDialog::clearAnswers();
        ImportProgressDialog::setShowAfter(0ms);
        // The add-directory dialog opens the current directory.
        char previous[4096];
        ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
        m_previous = previous;
        ASSERT_EQ(::chdir(library.root().c_str()), 0);
        form = std::make_unique<TForm1>(temp.pathOf("vellora"));
        form->setForm2(new TForm2(form.get()));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override
    {
        ImportRun::setStepHook({});
        ImportProgressDialog::setShowAfter(500ms);
        form.reset();
        ASSERT_EQ(::chdir(m_previous.c_str()), 0);
        EXPECT_TRUE(MessageBox::takeShown().empty()) << "a box no test expected";
        OpenDialog::clearAnswers();
    }

    // Add dir on the whole library, recursive, every file. Returns as the window's command does, the import
    // running beside the event loop.
    void addLibrary()
    {
        TForm2::setNextAnswer([](TForm2& dialog) {
            dialog.findChild<QComboBox*>("ComboBox1")->setCurrentIndex(1);
            dialog.findChild<QCheckBox*>("CheckBox1")->setChecked(true);
            return int(QDialog::Accepted);
        });
        form->findChild<QAction*>("Adddir1")->trigger();
    }
    void addChosenFiles()
    {
        OpenDialog::setNextAnswer(library.order());
        form->findChild<QAction*>("Addfiles1")->trigger();
    }

    // What the window closed with, loaded afresh once it has gone, and with it its hold on the file: a save
    // keeps texts and shape, not paths.
    std::string saved()
    {
        form.reset();
        Catalogue tree;
        LoadCatalogue(tree, temp.pathOf("Vellora.dat"));
        return vellora::test::outline(tree);
    }
    bool waitCursor() const { return form->findChild<QTreeView*>("Tree")->testAttribute(Qt::WA_SetCursor); }

    TempDirectory temp;
    SmallLibrary library {temp};
    std::unique_ptr<TForm1> form;

private:
    std::string m_previous;
};

TEST_F(ImportWindow, CancelKeepsTheBooksSoFarAndTheWindowGoesOn)
{
    QAbstractItemModelTester tester(form->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    bool cursorDuring = false;
    ImportRun::setStepHook([&](std::size_t count) {
        if (count != 5)
            return;
        cursorDuring = waitCursor();
        QTest::mouseClick(progressDialog()->findChild<QPushButton*>("ImportCancel"), Qt::LeftButton);
    });

    addLibrary();
    waitForImports(*form);

    EXPECT_TRUE(cursorDuring) << "the hourglass stays over the tree under the dialog";
    EXPECT_FALSE(waitCursor());
    EXPECT_EQ(progressDialog(), nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(vellora::test::outline(form->catalogue(), true), library.prefix(5));
    EXPECT_EQ(form->model()->rowCount(), static_cast<int>(form->catalogue().topLevelCount()));

    // The window takes its commands again: the next import runs to its end after the books kept.
    ImportRun::setStepHook({});
    addLibrary();
    waitForImports(*form);
    Catalogue expected;
    library.fill(expected, 5);
    library.fill(expected, library.order().size());
    EXPECT_EQ(vellora::test::outline(form->catalogue(), true), vellora::test::outline(expected, true));
}

enum class Command
{
    AddDir,
    AddFiles,
};

enum class Ending
{
    Close, // the window's close
    Signal, // SIGTERM, SIGHUP or SIGINT, as the program's signal handling hands it to the window
};

struct CloseCase
{
    const char* name;
    Command command;
    std::size_t closeAfter;
    // A close before the dialog shows reaches the window as well as one while it is up.
    bool beforeTheDialog;
    Ending ending = Ending::Close;
    // Files dropped on the tree just before, waiting for the import: the end drops them.
    bool dropWaiting = false;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Files and folders dropped on the tree from a file manager.
void dropOn(TForm1& form, const std::vector<std::string>& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls.push_back(vellora::app::BookOpener::fileUrl(path));
    data.setUrls(urls);
    QWidget* viewport = form.findChild<QTreeView*>("Tree")->viewport();
    const QPoint at = viewport->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    ASSERT_TRUE(drop.isAccepted());
}

// QCoreApplication::exit ends every event loop running and the next ones too, until the application's own loop
// runs again: that is how the program ends on a signal. A test that saw it run lets the application's loop run
// once, so that the tests after it have an event loop again.
void runTheApplicationLoopAgain()
{
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

class ImportWindowClose : public ImportWindow, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(ImportWindowClose, ClosingTheWindowOrASignalCancelsTheImportThenSaves)
{
    const CloseCase& c = GetParam();
    if (c.beforeTheDialog)
        ImportProgressDialog::setShowAfter(std::chrono::hours(1));
    const std::string dropped = temp.write("dropped.txt", "Dropped Author\r\nDropped\r\n");
    // The close comes while the book is being filed, from the tree's model, as a person's close request comes
    // between two events of the import.
    std::size_t books = 0;
    bool closeAsked = false;
    QObject::connect(
        form->model(), &QAbstractItemModel::rowsInserted, form.get(), [&](const QModelIndex& parent, int first, int) {
            if (!CatalogueModel::nodeAt(form->model()->index(first, 0, parent))->hasPath())
                return;
            if (++books == c.closeAfter) {
                closeAsked = true;
                EXPECT_EQ(progressDialog() != nullptr, !c.beforeTheDialog);
                if (c.dropWaiting)
                    dropOn(*form, {dropped});
                if (c.ending == Ending::Close)
                    form->close();
                else
                    form->endOnSignal(SIGTERM);
                EXPECT_TRUE(form->isVisible()) << "the window stays until the import has ended";
            }
        });

    if (c.command == Command::AddDir)
        addLibrary();
    else
        addChosenFiles();
    waitForImports(*form);
    if (c.ending == Ending::Signal)
        runTheApplicationLoopAgain();

    ASSERT_TRUE(closeAsked);
    // A signal ends the program where the window stands, without closing it.
    EXPECT_EQ(form->isVisible(), c.ending == Ending::Signal);
    EXPECT_FALSE(form->importing());
    EXPECT_EQ(progressDialog(), nullptr);
    EXPECT_FALSE(waitCursor());
    EXPECT_EQ(vellora::test::outline(form->catalogue(), true), library.prefix(c.closeAfter));
    EXPECT_EQ(saved(), library.prefix(c.closeAfter, false));
}

INSTANTIATE_TEST_SUITE_P(Progress, ImportWindowClose,
    ::testing::Values(CloseCase {"AddDirFirstFile", Command::AddDir, 1, false},
        CloseCase {"AddDirMiddle", Command::AddDir, 6, false},
        CloseCase {"AddDirBeforeTheDialog", Command::AddDir, 4, true},
        CloseCase {"AddFilesMiddle", Command::AddFiles, 7, false},
        CloseCase {"AddFilesLastFile", Command::AddFiles, 12, false},
        CloseCase {"AddDirWithADropWaiting", Command::AddDir, 3, false, Ending::Close, true},
        CloseCase {"SignalFirstFile", Command::AddDir, 1, false, Ending::Signal},
        CloseCase {"SignalMiddle", Command::AddFiles, 8, false, Ending::Signal},
        CloseCase {"SignalBeforeTheDialogWithADropWaiting", Command::AddDir, 5, true, Ending::Signal, true},
        CloseCase {"SignalLastFile", Command::AddDir, 12, false, Ending::Signal}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// Files dropped and an Add file(s) confirmed while an import runs wait for it, in the order they came, and are
// imported after it; nothing polls for its end.
TEST_F(ImportWindow, ImportsAskedForDuringAnImportRunAfterItInTurn)
{
    const std::string dropped = temp.write("dropped.txt", "Dropped Author\r\nDropped\r\n");
    const std::string chosen = temp.write("chosen.txt", "Chosen Author\r\nChosen\r\n");
    ImportRun::setStepHook([&](std::size_t count) {
        if (count != 3)
            return;
        // The command asks for its import at once; the drop is answered at once and asks for its import from
        // the event loop, after.
        OpenDialog::setNextAnswer(std::vector<std::string> {chosen});
        form->findChild<QAction*>("Addfiles1")->trigger();
        dropOn(*form, {dropped});
    });
    addLibrary();
    waitForImports(*form);

    Catalogue expected;
    library.fill(expected, library.order().size());
    InsertIntoCatalogue intoTree(expected);
    ImportHooks hooks;
    Import(ImportRequest::forFiles({chosen, dropped}, {}), intoTree, hooks);
    EXPECT_EQ(vellora::test::outline(form->catalogue(), true), vellora::test::outline(expected, true));
    EXPECT_FALSE(waitCursor());
}

// The options are taken as the import is asked for: a change during it applies from the next import on.
TEST_F(ImportWindow, AnOptionChangedDuringAnImportAppliesFromTheNextOne)
{
    ImportRun::setStepHook([&](std::size_t count) {
        if (count == 3)
            form->findChild<QAction*>("Authorfirst1")->trigger();
    });
    addLibrary();
    waitForImports(*form);
    EXPECT_EQ(vellora::test::outline(form->catalogue(), true), library.prefix(12));

    ImportRun::setStepHook({});
    form->catalogue().clear();
    addLibrary();
    waitForImports(*form);
    Catalogue authorFirst;
    InsertIntoCatalogue intoTree(authorFirst);
    ImportHooks hooks;
    Import(ImportRequest::forFiles(library.order(), {.titleOrder = TitleOrder::AuthorFirst}), intoTree, hooks);
    EXPECT_EQ(vellora::test::outline(form->catalogue(), true), vellora::test::outline(authorFirst, true));
    EXPECT_NE(vellora::test::outline(authorFirst, true), library.prefix(12)) << "the option changes these books";
}

// A click on the window as the window system hands it to the program, so that Qt's modality sees it.
void clickMenuBar(TForm1& form)
{
    QMenuBar* bar = form.menuBar();
    const QPoint at = bar->mapTo(&form, bar->actionGeometry(bar->actions().front()).center());
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, at);
}

// While the dialog is up it is the application's modal window and the main window takes no click; the window's
// event loop still runs between the slices of the import.
TEST_F(ImportWindow, TheProgressDialogIsWindowModalAndTheWindowKeepsItsEventLoop)
{
    bool modal = false;
    bool menuOpened = false;
    int served = 0;
    int servedBy = -1;
    ImportRun::setStepHook([&](std::size_t count) {
        if (count == 2) {
            QDialog* dialog = progressDialog();
            ASSERT_NE(dialog, nullptr);
            modal = dialog->windowModality() == Qt::WindowModal && QApplication::activeModalWidget() == dialog;
            clickMenuBar(*form);
            menuOpened = QApplication::activePopupWidget() != nullptr;
            QMetaObject::invokeMethod(
                form.get(), [&] { ++served; }, Qt::QueuedConnection);
        }
        if (count == 12)
            servedBy = served;
    });
    addLibrary();
    waitForImports(*form);
    EXPECT_TRUE(modal);
    EXPECT_FALSE(menuOpened) << "the main window took a click under the progress dialog";
    EXPECT_EQ(servedBy, 1) << "the window's events waited for the import's end";
    EXPECT_EQ(vellora::test::outline(form->catalogue(), true), library.prefix(12));

    // Once the import is over, the same click opens the menu, so the check above could have failed.
    clickMenuBar(*form);
    EXPECT_NE(QApplication::activePopupWidget(), nullptr);
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

#ifdef VELLORA_CLI_PATH
// The window's catalogue is byte for byte the one vellora-cli add makes from the same paths and options: here a
// generated library large enough for the import to hand its books over in many batches and slices, and the
// small one with names that are not UTF-8, under options other than the defaults.
TEST_F(ImportWindow, TheWindowSavesWhatTheCommandLineSavesFromTheSamePathsAndOptions)
{
    std::string tools;
    if (const char* given = std::getenv("VELLORA_TOOLS"))
        tools = given;
#ifdef VELLORA_SOURCE_DIR
    else
        tools = std::string(VELLORA_SOURCE_DIR) + "/../shared/tools";
#endif
    std::vector<std::string> paths {library.root()};
    const std::string tool = tools + "/make-library";
    if (!tools.empty() && ::access(tool.c_str(), R_OK) == 0
        && std::system(("python3 '" + tool + "' '" + temp.pathOf("generated")
               + "' --books 3000 --small-bodies --seed 3 >/dev/null")
                           .c_str())
            == 0)
        paths.push_back(temp.pathOf("generated"));
    else
        std::cerr << "no library generator beside the checkout: the small library alone\n";

    ImportProgressDialog::setShowAfter(500ms);
    form->findChild<QAction*>("Namefirst1")->trigger();
    form->findChild<QAction*>("Enc2")->trigger();
    dropOn(*form, paths);
    QApplication::processEvents();
    waitForImports(*form);
    ASSERT_GT(form->catalogue().topLevelCount(), 0u);
    form->close();
    form.reset();

    std::string command = std::string("'") + VELLORA_CLI_PATH
        + "' add --recursive --mask '*.*' --title-order name-first --title-encoding windows '" + temp.pathOf("cli.dat")
        + "'";
    for (const std::string& path : paths)
        command += " '" + path + "'";
    ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
    const std::string window = readFile(temp.pathOf("Vellora.dat"));
    EXPECT_FALSE(window.empty());
    EXPECT_TRUE(window == readFile(temp.pathOf("cli.dat"))) << "the window's catalogue differs from vellora-cli's";
}
#endif

TEST_F(ImportWindow, AnImportThatEndsOnItsOwnLeavesTheWindowOpen)
{
    addChosenFiles();
    waitForImports(*form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(vellora::test::outline(form->catalogue(), true), library.prefix(12));
    // The window may hold the file open (and locked) for its whole run, but writes it only as it closes.
    const std::string file = temp.pathOf("Vellora.dat");
    EXPECT_TRUE(!std::filesystem::exists(file) || std::filesystem::file_size(file) == 0) << "nothing saved yet";
}

} // namespace
