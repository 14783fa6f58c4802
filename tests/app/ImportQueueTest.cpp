// SPDX-License-Identifier: GPL-3.0-or-later

#include "ImportQueue.h"
#include "ImportProgressDialog.h"
#include "ImportRun.h"
#include "ProgressDialog.h"
#include "SmallLibrary.h"
#include "TempDirectory.h"
#include "TreeOutline.h"
#include "app/MessageBox.h"
#include "catalogue/Catalogue.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace vellora;
using vellora::app::ImportProgressDialog;
using vellora::app::ImportQueue;
using vellora::app::ImportRun;
using vellora::app::MessageBox;
using vellora::test::progressDialog;
using vellora::test::SmallLibrary;
using vellora::test::TempDirectory;
using namespace std::chrono_literals;

// Drives an import queue over a bare window and tree widget, with a small library of real files to
// read. A test sets a step hook, which the import calls as it starts and after each book, adds a
// request, then turns the event loop until the queue is idle. Checks on the dialog and presses on
// it therefore happen inside the hook, in the middle of an import. The result is judged afterwards
// by comparing the catalogue's outline with the library's first n books. The hook, the dialog's
// delay and the message box answers are static and outlive a test, so the fixture resets them.
QString labelText(const char* name, bool toolTip = false)
{
    // A missing dialog or label comes back as a marker text instead of a failure, so a hook can
    // collect texts at any step and the later comparison shows which part was absent.
    QDialog* dialog = progressDialog();
    if (!dialog)
        return QStringLiteral("<no dialog>");
    const auto* label = dialog->findChild<QLabel*>(QLatin1String(name));
    if (!label)
        return QStringLiteral("<no label>");
    return toolTip ? label->toolTip() : label->text();
}

// The window's imports over a window of the test's own: the progress dialog at once, a step hook per book.
class ImportQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The step counts and prefixes in the tests are written for twelve books; with another
        // number the test stops here rather than failing in confusing places.
        ASSERT_EQ(library.order().size(), 12u);
        MessageBox::clearAnswers();
        MessageBox::takeShown();
        window.setObjectName(QStringLiteral("Window"));
        auto* layout = new QVBoxLayout(&window);
        tree = new QWidget(&window);
        layout->addWidget(tree);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ImportProgressDialog::setShowAfter(0ms);
        queue = std::make_unique<ImportQueue>(catalogue, &window, tree);
    }

    void TearDown() override
    {
        // The hook holds references to locals of the test body, which are already gone here, so it
        // must be cleared before another import can call it.
        ImportRun::setStepHook({});
        ImportProgressDialog::setShowAfter(500ms);
        // A test that expects a box has to take it from the list itself, or this check fails.
        EXPECT_TRUE(MessageBox::takeShown().empty()) << "a box no test expected";
    }

    // Runs the event loop until the queue has nothing left to do.
    void runQueue()
    {
        // An idle signal already sent would not be caught by the loop below, which would then sit
        // until its time limit.
        if (!imports().busy())
            return;
        QEventLoop loop;
        QObject::connect(&imports(), &ImportQueue::idle, &loop, &QEventLoop::quit);
        // The limit ends a hung import; the busy check after the loop turns it into a failure.
        // With the loop as context object, the timer cannot fire into a loop that has been
        // destroyed.
        QTimer::singleShot(std::chrono::minutes(2), &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_FALSE(imports().busy());
    }
    void importLibrary() { imports().add(ImportRequest::forDirectory(library.root(), "*.*", true, {})); }
    // Qt sets this attribute while a widget has a cursor of its own, so this tells that some
    // cursor is set on the tree, not which one.
    bool waitCursor() const { return tree->testAttribute(Qt::WA_SetCursor); }

    // Order matters: the library is built in the directory above it, and the queue, declared after
    // the catalogue and the window it works on, is destroyed before them.
    TempDirectory temp;
    SmallLibrary library {temp};
    Catalogue catalogue;
    QWidget window;
    QWidget* tree = nullptr;
    std::unique_ptr<ImportQueue> queue;
    ImportQueue& imports() { return *queue; }
};

TEST_F(ImportQueueTest, DialogShowsTheFilesAddedAndTheDirectoryBeingRead)
{
    std::vector<QString> counts;
    std::vector<QString> directories;
    std::vector<QString> shownTexts;
    // Both flags start true and are and-ed at each step, so one bad step is enough to leave them
    // false. A hook that never ran would leave them true; the count of steps checked below rules
    // that out.
    bool visible = true;
    bool cursor = true;
    ImportRun::setStepHook([&](std::size_t) {
        visible = visible && progressDialog() && progressDialog()->isVisible();
        cursor = cursor && waitCursor();
        counts.push_back(labelText("ImportCount"));
        directories.push_back(labelText("ImportDirectory", true));
        shownTexts.push_back(labelText("ImportDirectory"));
    });
    importLibrary();
    runQueue();

    EXPECT_TRUE(visible);
    EXPECT_TRUE(cursor) << "the hourglass stays over the tree under the dialog";
    EXPECT_FALSE(waitCursor());
    ASSERT_EQ(counts.size(), 13u); // as the import starts, then after every book
    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(counts[i], QStringLiteral("Files added: %1").arg(i));
    // Step 0 comes before any book, so step i belongs to book i - 1: step 1 must show the
    // directory of the first book, its path cut at the last slash.
    for (std::size_t i = 1; i < directories.size(); ++i) {
        const std::string& book = library.order()[i - 1];
        const std::string dir = book.substr(0, book.rfind('/'));
        // The tool tip carries the whole directory, the label the same after "Reading ".
        EXPECT_EQ(directories[i], QFile::decodeName(QByteArray::fromStdString(dir))) << book;
        EXPECT_EQ(shownTexts[i], QStringLiteral("Reading ") + directories[i]);
    }
    const auto shownAs = [&](const QString& dir) {
        return std::find(directories.begin(), directories.end(), QString::fromStdString(library.root()) + "/" + dir)
            != directories.end();
    };
    EXPECT_TRUE(shownAs(QStringLiteral("Kn\u00EDhy")));
    // U+FFFD is what decoding puts in place of bytes that are not valid text, so such a directory
    // is still shown.
    EXPECT_TRUE(shownAs(QStringLiteral("bad\uFFFD")));
    EXPECT_EQ(vellora::test::outline(catalogue, true), library.prefix(12));
    EXPECT_EQ(progressDialog(), nullptr) << "the dialog goes with the import";
}

enum class Press
{
    CancelButton,
    Escape,
    CloseBox,
    WindowSide,
};

// afterBooks is the number of books filed when the press comes: 0 is before the first one, 12
// after the last.
struct CancelCase
{
    const char* name;
    Press press;
    std::size_t afterBooks;
};

class ImportQueueCancel : public ImportQueueTest, public ::testing::WithParamInterface<CancelCase>
{
};

void pressIn(QDialog* dialog, Press press, ImportQueue& imports)
{
    switch (press) {
    case Press::CancelButton:
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ImportCancel")), Qt::LeftButton);
        break;
    case Press::Escape:
        // The key goes to the widget with the focus, as a typed one would, and to the dialog
        // itself when none has it.
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
        break;
    case Press::CloseBox:
        dialog->close();
        break;
    case Press::WindowSide:
        // Bypasses the dialog: true means the queue has taken the end over and will report it
        // through endDue once the import has stopped.
        EXPECT_TRUE(imports.deferEnd(ImportQueue::End::CloseWindow));
        break;
    }
}

TEST_P(ImportQueueCancel, StopsAfterTheCurrentFileAndKeepsTheBooksSoFar)
{
    const CancelCase& c = GetParam();
    bool pressed = false;
    bool hiddenAfterPress = false;
    ImportRun::setStepHook([&](std::size_t count) {
        if (count != c.afterBooks)
            return;
        QDialog* dialog = progressDialog();
        // A failed assertion leaves just the hook, not the test; pressed then stays false and is
        // caught after the run.
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        pressIn(dialog, c.press, imports());
        pressed = true;
        // Read in the same hook call, so the dialog has to hide at the press itself and not when
        // the import ends.
        hiddenAfterPress = !dialog->isVisible();
    });
    int ends = 0;
    QObject::connect(&imports(), &ImportQueue::endDue, [&](ImportQueue::End end) {
        EXPECT_EQ(end, ImportQueue::End::CloseWindow);
        ++ends;
    });

    importLibrary();
    runQueue();

    ASSERT_TRUE(pressed);
    EXPECT_TRUE(hiddenAfterPress);
    // Stopping from the dialog ends the import alone; an end asked for from the window's side is
    // reported exactly once.
    EXPECT_EQ(ends, c.press == Press::WindowSide ? 1 : 0);
    EXPECT_EQ(vellora::test::outline(catalogue, true), library.prefix(c.afterBooks));
    EXPECT_EQ(progressDialog(), nullptr);
    EXPECT_FALSE(waitCursor());
}

INSTANTIATE_TEST_SUITE_P(Progress, ImportQueueCancel,
    ::testing::Values(CancelCase {"ButtonBeforeTheFirstFile", Press::CancelButton, 0},
        CancelCase {"ButtonAfterTheFirstFile", Press::CancelButton, 1},
        CancelCase {"ButtonInTheMiddle", Press::CancelButton, 6},
        CancelCase {"ButtonAtTheLastFile", Press::CancelButton, 12}, CancelCase {"EscapeInTheMiddle", Press::Escape, 5},
        CancelCase {"EscapeAtTheLastFile", Press::Escape, 12}, CancelCase {"CloseBoxInTheMiddle", Press::CloseBox, 7},
        CancelCase {"CloseBoxEarly", Press::CloseBox, 1}, CancelCase {"WindowSideInTheMiddle", Press::WindowSide, 4}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

TEST_F(ImportQueueTest, AShortImportShowsNoDialog)
{
    ImportProgressDialog::setShowAfter(std::chrono::hours(1));
    bool dialogSeen = false;
    ImportRun::setStepHook([&](std::size_t) { dialogSeen = dialogSeen || progressDialog(); });
    importLibrary();
    EXPECT_TRUE(imports().busy()) << "the import runs beside the event loop, not inside the call";
    runQueue();
    EXPECT_FALSE(dialogSeen);
    EXPECT_EQ(vellora::test::outline(catalogue, true), library.prefix(12));
}

TEST_F(ImportQueueTest, CancelBeforeTheDialogShowsStopsAsWell)
{
    ImportProgressDialog::setShowAfter(std::chrono::hours(1));
    ImportRun::setStepHook([&](std::size_t count) {
        if (count == 2) {
            EXPECT_TRUE(imports().deferEnd(ImportQueue::End::EndProgram));
        }
    });
    importLibrary();
    runQueue();
    EXPECT_EQ(vellora::test::outline(catalogue, true), library.prefix(2));
    EXPECT_EQ(progressDialog(), nullptr);
}

// An end asked for twice keeps the stronger: the program's end (a signal) over a close, whichever came first.
// After it nothing more is imported.
TEST_F(ImportQueueTest, TheEndOfTheProgramWinsOverACloseAndIsTheLastThing)
{
    // Each order gets an emptied catalogue and a new queue, since a queue that has reported its
    // end accepts no further import.
    for (const auto& [first, second] : {std::pair {ImportQueue::End::CloseWindow, ImportQueue::End::EndProgram},
             std::pair {ImportQueue::End::EndProgram, ImportQueue::End::CloseWindow}}) {
        catalogue.clear();
        queue = std::make_unique<ImportQueue>(catalogue, &window, tree);
        // The copies are needed because structured bindings could not be captured by a lambda
        // before C++20.
        ImportRun::setStepHook([&, first = first, second = second](std::size_t count) {
            if (count == 3) {
                imports().deferEnd(first);
                imports().deferEnd(second);
            }
        });
        std::vector<ImportQueue::End> ends;
        QObject::connect(&imports(), &ImportQueue::endDue, [&](ImportQueue::End end) { ends.push_back(end); });
        importLibrary();
        runQueue();
        EXPECT_EQ(ends, std::vector<ImportQueue::End> {ImportQueue::End::EndProgram});
        EXPECT_EQ(vellora::test::outline(catalogue, true), library.prefix(3));
        EXPECT_FALSE(imports().deferEnd(ImportQueue::End::CloseWindow)) << "with no import the caller ends at once";
        importLibrary();
        EXPECT_FALSE(imports().busy()) << "an import started after the end";
    }
}

// A book that cannot be filed ends the import with the program's error box; the books before it stay, and the
// import asked for after it runs.
TEST_F(ImportQueueTest, AFailureToFileABookEndsTheImportWithABoxAndTheNextRuns)
{
    bool failNext = false;
    ImportRun::setStepHook([&](std::size_t count) {
        if (count == 4) {
            failNext = true;
            // The exchange answers true once and false from then on, so a single allocation fails:
            // asked for after book 4, it hits the fifth, and four books stay. The callback refers
            // to a local and is removed before the test returns.
            Catalogue::setAllocationFailureForTesting([&] { return std::exchange(failNext, false); });
        }
    });
    MessageBox::setNextAnswer(QMessageBox::Ok);
    importLibrary();
    // The second request is added before the event loop has run, so it waits behind the import
    // that is going to fail.
    const std::string extra = temp.write("extra.txt", "Extra Author\r\nExtra\r\n");
    imports().add(ImportRequest::forFiles({extra}, {}));
    runQueue();
    Catalogue::setAllocationFailureForTesting({});
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().caption, "Vellora");
    EXPECT_EQ(shown.front().text, "Unable to insert an item.");
    // The expected tree is built without the queue: the first four books, then the extra file
    // through a direct import.
    Catalogue expected;
    library.fill(expected, 4);
    InsertIntoCatalogue intoTree(expected);
    ImportHooks hooks;
    Import(ImportRequest::forFiles({extra}, {}), intoTree, hooks);
    EXPECT_EQ(vellora::test::outline(catalogue, true), vellora::test::outline(expected, true));
    EXPECT_FALSE(waitCursor());
}

// The box for a failed import waits for a person in an event loop of its own; it opens once the slice that met
// the failure has returned, never inside it, where a slice started from that loop would find the run half way.
TEST_F(ImportQueueTest, TheFailureBoxOpensAfterTheSliceHasReturned)
{
    bool failNext = false;
    ImportRun::setStepHook([&](std::size_t count) {
        if (count == 2) {
            failNext = true;
            Catalogue::setAllocationFailureForTesting([&] { return std::exchange(failNext, false); });
        }
    });
    const ImportRun* ended = nullptr;
    QObject::connect(&imports(), &ImportQueue::runFinished, [&](const ImportRun& run) { ended = &run; });
    bool boxSeen = false;
    // Starts true, so the test cannot pass on a box that was never seen.
    bool sliceUnderWay = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // No answer is set beforehand, so a real box opens and this timer, served by the box's own
        // event loop, has to close it. The progress dialog may be the modal widget too; the cast
        // passes over it.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        watch.stop();
        boxSeen = true;
        // The run is deleted later, from the event loop the box was opened from: it is still there.
        sliceUnderWay = ended == nullptr || ended->filing();
        box->accept();
    });
    watch.start(10ms);
    importLibrary();
    runQueue();
    Catalogue::setAllocationFailureForTesting({});
    EXPECT_TRUE(boxSeen);
    EXPECT_FALSE(sliceUnderWay);
    ASSERT_EQ(MessageBox::takeShown().size(), 1u);
}

// Destroyed with an import under way (the window going with the program), the queue ends it and its threads.
TEST_F(ImportQueueTest, DestroyedDuringAnImportItEndsItsThreads)
{
    ImportProgressDialog::setShowAfter(std::chrono::hours(1));
    auto own = std::make_unique<ImportQueue>(catalogue, &window, tree);
    own->add(ImportRequest::forDirectory(library.root(), "*.*", true, {}));
    EXPECT_TRUE(own->busy());
    // The event loop has not run since the request was added, so the import is still under way as
    // the queue is destroyed.
    own.reset();
    EXPECT_FALSE(waitCursor());
}

} // namespace
