#include "CatalogueModel.h"
#include "Form1.h"
#include "ImportProgress.h"
#include "OpenDialog.h"
#include "ProgressDialog.h"
#include "SmallLibrary.h"
#include "TempDirectory.h"
#include "TreeOutline.h"
#include "app/MessageBox.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueFile.h"
#include "import_dialog/Form2.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <unistd.h>

namespace {

using namespace vellora;
using vellora::app::CatalogueModel;
using vellora::app::ImportProgress;
using vellora::app::MessageBox;
using vellora::app::OpenDialog;
using vellora::test::progressDialog;
using vellora::test::SmallLibrary;
using vellora::test::TempDirectory;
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
        ImportProgress::setTiming({0ms, 0ms});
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
        ImportProgress::setStepHook({});
        ImportProgress::setTiming({});
        form.reset();
        ASSERT_EQ(::chdir(m_previous.c_str()), 0);
        EXPECT_TRUE(MessageBox::takeShown().empty()) << "a box no test expected";
        OpenDialog::clearAnswers();
    }

    // Add dir on the whole library, recursive, every file.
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
    ImportProgress::setStepHook([&](std::size_t count) {
        if (count != 5)
            return;
        cursorDuring = waitCursor();
        QTest::mouseClick(progressDialog()->findChild<QPushButton*>("ImportCancel"), Qt::LeftButton);
    });

    addLibrary();

    EXPECT_TRUE(cursorDuring) << "the hourglass stays over the tree under the dialog";
    EXPECT_FALSE(waitCursor());
    EXPECT_EQ(progressDialog(), nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(vellora::test::outline(form->catalogue(), true), library.prefix(5));
    EXPECT_EQ(form->model()->rowCount(), static_cast<int>(form->catalogue().topLevelCount()));

    // The window takes its commands again: the next import runs to its end after the books kept.
    ImportProgress::setStepHook({});
    addLibrary();
    std::vector<std::string> both(library.order().begin(), library.order().begin() + 5);
    both.insert(both.end(), library.order().begin(), library.order().end());
    Catalogue expected;
    FixedSettings settings {RecognitionSettings {}};
    ImportFiles(expected, both, settings);
    EXPECT_EQ(vellora::test::outline(form->catalogue(), true), vellora::test::outline(expected, true));
}

enum class Command
{
    AddDir,
    AddFiles,
};

struct CloseCase
{
    const char* name;
    Command command;
    std::size_t closeAfter;
    // A close before the dialog shows reaches the window as well as one while it is up.
    bool beforeTheDialog;
};

class ImportWindowClose : public ImportWindow, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(ImportWindowClose, ClosingTheWindowCancelsTheImportThenClosesAndSaves)
{
    const CloseCase& c = GetParam();
    if (c.beforeTheDialog)
        ImportProgress::setTiming({std::chrono::hours(1), 0ms});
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
                form->close();
                EXPECT_TRUE(form->isVisible()) << "the window stays until the import has unwound";
            }
        });

    if (c.command == Command::AddDir)
        addLibrary();
    else
        addChosenFiles();

    ASSERT_TRUE(closeAsked);
    EXPECT_FALSE(form->isVisible());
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
        CloseCase {"AddFilesLastFile", Command::AddFiles, 12, false}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST_F(ImportWindow, AnImportThatEndsOnItsOwnLeavesTheWindowOpen)
{
    addChosenFiles();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(vellora::test::outline(form->catalogue(), true), library.prefix(12));
    // The window may hold the file open (and locked) for its whole run, but writes it only as it closes.
    const std::string file = temp.pathOf("Vellora.dat");
    EXPECT_TRUE(!std::filesystem::exists(file) || std::filesystem::file_size(file) == 0) << "nothing saved yet";
}

} // namespace
