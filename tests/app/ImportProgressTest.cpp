/*
 * Runs blocking directory imports with ImportProgress as their hooks, over a temporary library of
 * twelve books, and checks the dialog, the ways to cancel, the input kept from the window and the
 * books filed. A test sets the static timing and step hook first, then builds the progress object
 * and calls run(), which returns only when the import is over. Anything meant to happen during the
 * import therefore has to sit in the step hook or in Around's afterBook. The result is checked by
 * comparing the tree's outline with the library's prefix for the expected number of books.
 */
#include "ImportProgress.h"
#include "ProgressDialog.h"
#include "SmallLibrary.h"
#include "TempDirectory.h"
#include "TreeOutline.h"
#include "catalogue/Catalogue.h"
#include "import/BookImport.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using namespace vellora;
using vellora::app::ImportProgress;
using vellora::test::progressDialog;
using vellora::test::SmallLibrary;
using vellora::test::TempDirectory;
using namespace std::chrono_literals;

// A missing dialog or label gives a marker text instead of a null access, so the caller's
// comparison fails with a readable value. For ImportDirectory the tool tip holds the bare path,
// while the text has "Reading " before it.
QString labelText(const char* name, bool toolTip = false)
{
    QDialog* dialog = progressDialog();
    if (!dialog)
        return QStringLiteral("<no dialog>");
    const auto* label = dialog->findChild<QLabel*>(QLatin1String(name));
    if (!label)
        return QStringLiteral("<no label>");
    return toolTip ? label->toolTip() : label->text();
}

// Passes every call on to the progress hooks and lets a test act between two files, also before the dialog
// shows (the step hook only runs once it is there).
class Around : public ImportHooks
{
public:
    explicit Around(ImportProgress& inner)
        : m_inner(inner)
    {
    }
    RecognitionSettings settings() override { return m_inner.settings(); }
    bool cancelRequested() override { return m_inner.cancelRequested(); }
    void bookAdded(const std::string& path, std::size_t count) override
    {
        // The inner hooks go first, so afterBook acts on a progress object that already knows this
        // book.
        m_inner.bookAdded(path, count);
        if (afterBook)
            afterBook(count);
    }
    void directoryEntered(const std::string& dir) override { m_inner.directoryEntered(dir); }
    std::function<void(std::size_t)> afterBook;

private:
    // Only a reference: the progress object must be declared before its Around and outlive it.
    ImportProgress& m_inner;
};

class ImportProgressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Later numbers rest on this: 12 is the last-file case of the cancel tests, and 13 steps
        // are one at the start plus one for each book.
        ASSERT_EQ(library.order().size(), 12u);
        complete = library.prefix(12);

        window.setObjectName(QStringLiteral("Window"));
        auto* layout = new QVBoxLayout(&window);
        button = new QPushButton(QStringLiteral("Command"), &window);
        edit = new QLineEdit(&window);
        layout->addWidget(button);
        layout->addWidget(edit);
        command = new QAction(QStringLiteral("Command"), &window);
        command->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
        // With the application-wide context the shortcut does not depend on which widget has the
        // focus, so the key that tryEverything sends to edit can trigger it.
        command->setShortcutContext(Qt::ApplicationShortcut);
        window.addAction(command);
        window.show();
        window.activateWindow();
        // Focus and shortcuts depend on the active window, so nothing may start before the window
        // is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        // The first value is the delay before the dialog shows. At zero the dialog is up before
        // the first book, and the step hook starts with count 0.
        ImportProgress::setTiming({0ms, 0ms});
    }

    void TearDown() override
    {
        // The hook is static and holds references to a test's locals; left in place, it would
        // reach into dead variables in the next test.
        ImportProgress::setStepHook({});
        ImportProgress::setTiming({});
    }

    std::string prefix(std::size_t books) const { return library.prefix(books); }
    ImportOutcome run(ImportHooks& hooks) { return ImportDirectory(tree, lib, "*.*", true, hooks); }

    TempDirectory temp;
    // Declaration order matters: library is built from temp, and lib is bound to library's root.
    SmallLibrary library {temp};
    const std::string& lib = library.root();
    std::string complete;
    Catalogue tree;
    QWidget window;
    // These three are children of window, which deletes them.
    QPushButton* button = nullptr;
    QLineEdit* edit = nullptr;
    QAction* command = nullptr;
};

TEST_F(ImportProgressTest, DialogShowsTheFilesAddedAndTheDirectoryBeingRead)
{
    std::vector<QString> counts;
    std::vector<QString> directories;
    std::vector<QString> shownTexts;
    bool visible = true;
    // The conjunction keeps visible false once a single step has missed the dialog, even if later
    // steps find it.
    ImportProgress::setStepHook([&](std::size_t) {
        visible = visible && progressDialog() && progressDialog()->isVisible();
        counts.push_back(labelText("ImportCount"));
        directories.push_back(labelText("ImportDirectory", true));
        shownTexts.push_back(labelText("ImportDirectory"));
    });
    {
        // The inner block destroys the progress object before the last check, which expects no
        // dialog to be left.
        ImportProgress progress(&window, [] { return RecognitionSettings {}; });
        EXPECT_EQ(run(progress), ImportOutcome::Completed);
        EXPECT_FALSE(progress.cancelled());
    }

    EXPECT_TRUE(visible);
    ASSERT_EQ(counts.size(), 13u); // as the dialog shows, then after every book
    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(counts[i], QStringLiteral("Files added: %1").arg(i));
    // Shown before the first file, while the walk lists the library itself.
    EXPECT_EQ(directories[0], QString::fromStdString(lib));
    // Step i comes after book i - 1 in import order, so step 1 must show the directory of
    // order()[0], its path cut at the last slash.
    for (std::size_t i = 1; i < directories.size(); ++i) {
        const std::string& book = library.order()[i - 1];
        const std::string dir = book.substr(0, book.rfind('/'));
        EXPECT_EQ(directories[i], QFile::decodeName(QByteArray::fromStdString(dir))) << book;
        EXPECT_EQ(shownTexts[i], QStringLiteral("Reading ") + directories[i]);
    }
    const auto shownAs = [&](const QString& dir) {
        return std::find(directories.begin(), directories.end(), QString::fromStdString(lib) + "/" + dir)
            != directories.end();
    };
    EXPECT_TRUE(shownAs(QStringLiteral("Kn\u00EDhy")));
    // U+FFFD is the replacement character that Qt's decoding puts in place of bytes it cannot
    // decode.
    EXPECT_TRUE(shownAs(QStringLiteral("bad\uFFFD")));
    EXPECT_EQ(vellora::test::outline(tree, true), complete);
    EXPECT_EQ(progressDialog(), nullptr) << "the dialog goes with the import";
}

// The first three act on the dialog as a user would; WindowSide cancels through the progress
// object without touching the dialog.
enum class Press
{
    CancelButton,
    Escape,
    CloseBox,
    WindowSide,
};

// afterBooks is both the step at which the press happens and the number of books that must remain;
// 0 is before the first file. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct CancelCase
{
    const char* name;
    Press press;
    std::size_t afterBooks;
};

class ImportProgressCancel : public ImportProgressTest, public ::testing::WithParamInterface<CancelCase>
{
};

void pressIn(QDialog* dialog, Press press, ImportProgress& progress)
{
    switch (press) {
    case Press::CancelButton:
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ImportCancel")), Qt::LeftButton);
        break;
    case Press::Escape:
        // A real key press goes to the focus widget, so this one does too; the dialog takes it
        // itself when nothing in it has the focus.
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
        break;
    case Press::CloseBox:
        dialog->close();
        break;
    case Press::WindowSide:
        progress.cancel();
        break;
    }
}

TEST_P(ImportProgressCancel, StopsAfterTheCurrentFileAndKeepsTheBooksSoFar)
{
    const CancelCase& c = GetParam();
    ImportProgress progress(&window, [] { return RecognitionSettings {}; });
    bool pressed = false;
    bool hiddenAfterPress = false;
    ImportProgress::setStepHook([&](std::size_t count) {
        if (count != c.afterBooks)
            return;
        QDialog* dialog = progressDialog();
        // A failed ASSERT here leaves only the lambda, not the test; pressed then stays false and
        // the check after the run stops the test.
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        pressIn(dialog, c.press, progress);
        pressed = true;
        // Read while the import is still running: the dialog must hide at the press, not when the
        // import returns.
        hiddenAfterPress = !dialog->isVisible();
    });

    const ImportOutcome outcome = run(progress);

    ASSERT_TRUE(pressed);
    EXPECT_TRUE(hiddenAfterPress);
    // This holds at the last file as well, where the outcome is nevertheless Completed: the
    // request is recorded even if it stops nothing.
    EXPECT_TRUE(progress.cancelled());
    // After the last file there is nothing left to stop: the import has simply completed.
    EXPECT_EQ(outcome, c.afterBooks == library.order().size() ? ImportOutcome::Completed : ImportOutcome::Cancelled);
    EXPECT_EQ(vellora::test::outline(tree, true), prefix(c.afterBooks));
}

INSTANTIATE_TEST_SUITE_P(Progress, ImportProgressCancel,
    ::testing::Values(CancelCase {"ButtonBeforeTheFirstFile", Press::CancelButton, 0},
        CancelCase {"ButtonAfterTheFirstFile", Press::CancelButton, 1},
        CancelCase {"ButtonInTheMiddle", Press::CancelButton, 6},
        CancelCase {"ButtonAtTheLastFile", Press::CancelButton, 12}, CancelCase {"EscapeInTheMiddle", Press::Escape, 5},
        CancelCase {"EscapeAtTheLastFile", Press::Escape, 12}, CancelCase {"CloseBoxInTheMiddle", Press::CloseBox, 7},
        CancelCase {"CloseBoxEarly", Press::CloseBox, 1}, CancelCase {"WindowSideInTheMiddle", Press::WindowSide, 4}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

TEST_F(ImportProgressTest, FastImportShowsNoDialogButKeepsTheWindowServed)
{
    ImportProgress::setTiming({std::chrono::hours(1), 0ms});
    bool stepped = false;
    ImportProgress::setStepHook([&](std::size_t) { stepped = true; });
    ImportProgress progress(&window, [] { return RecognitionSettings {}; });
    Around hooks(progress);
    // The test runs no event loop of its own after run(), so a queued call that the import did not
    // serve would leave this at 0.
    int served = 0;
    bool dialogSeen = false;
    hooks.afterBook = [&](std::size_t count) {
        dialogSeen = dialogSeen || progressDialog();
        if (count == 3) // a repaint or a queued call of the window's runs between two files
            QMetaObject::invokeMethod(
                &window, [&] { ++served; }, Qt::QueuedConnection);
    };

    EXPECT_EQ(run(hooks), ImportOutcome::Completed);

    EXPECT_FALSE(stepped);
    EXPECT_FALSE(dialogSeen);
    EXPECT_EQ(served, 1) << "the window's events are served during the import, not after it";
    EXPECT_EQ(vellora::test::outline(tree, true), complete);
}

TEST_F(ImportProgressTest, CancelBeforeTheDialogShowsStopsAsWell)
{
    ImportProgress::setTiming({std::chrono::hours(1), 50ms});
    ImportProgress progress(&window, [] { return RecognitionSettings {}; });
    Around hooks(progress);
    // The request comes after the second book, so the third must not be filed and the tree must
    // equal prefix(2).
    hooks.afterBook = [&](std::size_t count) {
        if (count == 2)
            progress.cancel();
    };

    EXPECT_EQ(run(hooks), ImportOutcome::Cancelled);
    EXPECT_EQ(vellora::test::outline(tree, true), prefix(2));
    EXPECT_EQ(progressDialog(), nullptr);
}

TEST_F(ImportProgressTest, NoOtherWindowTakesInputDuringTheImport)
{
    int clicks = 0;
    int commands = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QObject::connect(command, &QAction::triggered, [&] { ++commands; });
    // On a window that takes input, one call gives one click, one command and the text "typed".
    const auto tryEverything = [&] {
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClicks(edit, QStringLiteral("typed"));
        QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    };
    // Before the dialog shows as much as while it is up.
    ImportProgress::setTiming({std::chrono::hours(1), 0ms});
    {
        ImportProgress progress(&window, [] { return RecognitionSettings {}; });
        Around hooks(progress);
        // The step hook does not run without a dialog, so the first import needs Around to act
        // after the second book.
        hooks.afterBook = [&](std::size_t count) {
            if (count == 2)
                tryEverything();
        };
        EXPECT_EQ(run(hooks), ImportOutcome::Completed);
    }
    ImportProgress::setTiming({0ms, 0ms});
    {
        ImportProgress::setStepHook([&](std::size_t count) {
            if (count == 2)
                tryEverything();
        });
        // This second import files into the tree the first one filled, so only the input counters
        // are checked here, not the outline.
        ImportProgress progress(&window, [] { return RecognitionSettings {}; });
        EXPECT_EQ(run(progress), ImportOutcome::Completed);
    }
    // The counters span both imports; one click or key let through in either would show here.
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(commands, 0);
    EXPECT_EQ(edit->text(), QString());

    // The same input once the import is over reaches the window, so the checks above could have failed. The
    // dialog had the focus; it comes back to the window as the dialog goes.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    tryEverything();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(edit->text(), QStringLiteral("typed"));
}

} // namespace
