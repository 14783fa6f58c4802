// SPDX-License-Identifier: GPL-3.0-or-later

#include "CatalogueModel.h"
#include "Form1.h"
#include "ImportWait.h"
#include "TempDirectory.h"
#include "app/MessageBox.h"
#include "catalogue/Catalogue.h"
#include "import_dialog/Form2.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using vellora::app::CatalogueModel;
using vellora::test::TempDirectory;

// The directory the dialog first opens is the process's current one, so each test runs in its own.
class AddDirectory : public ::testing::Test
{
protected:
    // Fills the directory, enters it and only then makes the dialog, which opens on the current
    // directory at that time. A failed ASSERT here ends the set-up, and the test body is then not
    // run.
    void SetUp() override
    {
        char previous[4096];
        ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
        m_previous = previous;
        m_dir.write("a.txt", "Alpha Author\r\nAlpha\r\n");
        // The upper-case extension shows that the dialog's first mask matches whatever the case of
        // the letters.
        m_dir.write("b.TXT", "Beta Author\r\nBeta\r\n");
        m_dir.write("c.dat", "Gamma Author\r\nGamma\r\n");
        ASSERT_EQ(::mkdir(m_dir.pathOf("sub").c_str(), 0700), 0);
        m_dir.write("sub/d.txt", "Delta Author\r\nDelta\r\n");
        ASSERT_EQ(::chdir(m_dir.path().c_str()), 0);
        m_form = std::make_unique<TForm1>(m_dir.pathOf("bin/vellora"));
        m_form2 = new TForm2(m_form.get());
        m_form->setForm2(m_form2);
        // Records every inserted row while an import runs. The model is both sender and context,
        // so the connection ends with it. Only the rows the signal names are looked at, not their
        // children.
        QObject::connect(m_form->model(), &QAbstractItemModel::rowsInserted, m_form->model(),
            [this](const QModelIndex& parent, int first, int last) {
                for (int row = first; row <= last; ++row) {
                    const auto* node = CatalogueModel::nodeAt(m_form->model()->index(row, 0, parent));
                    // A row without a path adds nothing to m_added but still gives a cursor sample
                    // below, so the two vectors may differ in length.
                    if (node->hasPath())
                        m_added.emplace_back(node->path());
                    m_cursors.push_back(m_form->findChild<QTreeView*>("Tree")->cursor().shape());
                }
            });
    }
    void TearDown() override
    {
        // The form goes first: m_added and m_cursors are declared after m_form, so they would
        // otherwise be destroyed while the model could still report rows to them.
        m_form.reset();
        // The current directory belongs to the whole process, so the next test would inherit this
        // one.
        ASSERT_EQ(::chdir(m_previous.c_str()), 0);
        EXPECT_TRUE(vellora::app::MessageBox::takeShown().empty());
    }

    // Queues the dialog's answer: the mask chosen by index (or typed, for -1), the recursion, and OK.
    static void answer(int maskIndex, const QString& typed, bool recursive, int result = QDialog::Accepted)
    {
        // Captured by copy, because the lambda runs when the dialog is shown, after this function
        // has returned.
        TForm2::setNextAnswer([=](TForm2& dialog) {
            auto* mask = dialog.findChild<QComboBox*>("ComboBox1");
            if (maskIndex >= 0) {
                mask->setCurrentIndex(maskIndex);
            } else {
                // Key clicks add to the text already there, so the mask shown before has to go
                // first.
                mask->lineEdit()->clear();
                QTest::keyClicks(mask->lineEdit(), typed);
            }
            dialog.findChild<QCheckBox*>("CheckBox1")->setChecked(recursive);
            return result;
        });
    }

    std::vector<std::string> sorted(std::vector<std::string> paths) const
    {
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::string at(const char* name) const { return m_dir.pathOf(name); }
    // Asks whether the tree has a cursor of its own; cursor() gives a shape even where none was
    // set.
    bool cursorIsSet() const { return m_form->findChild<QTreeView*>("Tree")->testAttribute(Qt::WA_SetCursor); }

    TempDirectory m_dir;
    std::string m_previous;
    std::unique_ptr<TForm1> m_form;
    TForm2* m_form2 = nullptr;
    std::vector<std::string> m_added;
    std::vector<Qt::CursorShape> m_cursors;
};

TEST_F(AddDirectory, TextFilesOfTheOpenDirectoryAlone)
{
    answer(0, {}, false);
    // Goes through the action, so its connection to the handler is tested too; the other tests
    // call the handler directly.
    m_form->findChild<QAction*>("Adddir1")->trigger();
    vellora::test::waitForImports(*m_form);
    EXPECT_EQ(sorted(m_added), (std::vector<std::string> {at("a.txt"), at("b.TXT")}));
    // The check above has made sure that two books were recorded, so this loop has samples to look
    // at.
    for (const Qt::CursorShape shape : m_cursors)
        EXPECT_EQ(shape, Qt::WaitCursor);
    EXPECT_FALSE(cursorIsSet());
}

TEST_F(AddDirectory, AllFilesOfTheWholeTreeSubdirectoriesFirst)
{
    answer(1, {}, true);
    m_form->Adddir1Click();
    vellora::test::waitForImports(*m_form);
    ASSERT_EQ(m_added.size(), 4u);
    // Only the first place is fixed: the subdirectory's book comes before the three of the
    // directory itself, whose order among themselves is left open by sorting.
    EXPECT_EQ(m_added.front(), at("sub/d.txt"));
    EXPECT_EQ(sorted({m_added.begin() + 1, m_added.end()}),
        (std::vector<std::string> {at("a.txt"), at("b.TXT"), at("c.dat")}));
}

TEST_F(AddDirectory, ATypedMaskIsTakenAsItIs)
{
    answer(-1, "*.dat", false);
    m_form->Adddir1Click();
    vellora::test::waitForImports(*m_form);
    EXPECT_EQ(m_added, std::vector<std::string> {at("c.dat")});

    // Several patterns are one pattern with a semicolon in it, which names no file here.
    m_added.clear();
    // With recursion on, a mask split at the semicolon would find all four files, so an empty
    // result shows that it was not split.
    answer(-1, "*.txt;*.dat", true);
    m_form->Adddir1Click();
    vellora::test::waitForImports(*m_form);
    EXPECT_TRUE(m_added.empty());

    // Each import takes the mask chosen for it: the typed one never leaks into the next.
    answer(0, {}, false);
    m_form->Adddir1Click();
    vellora::test::waitForImports(*m_form);
    EXPECT_EQ(sorted(m_added), (std::vector<std::string> {at("a.txt"), at("b.TXT")}));
}

TEST_F(AddDirectory, CancelLeavesTheTreeAndTheCursorAlone)
{
    // A shape the import never sets: both a wait cursor left behind and a cursor wrongly unset
    // would show as a difference.
    m_form->findChild<QTreeView*>("Tree")->setCursor(Qt::CrossCursor);
    answer(1, {}, true, QDialog::Rejected);
    m_form->Adddir1Click();
    EXPECT_FALSE(m_form->importing());
    EXPECT_TRUE(m_form->catalogue().isEmpty());
    EXPECT_EQ(m_form->findChild<QTreeView*>("Tree")->cursor().shape(), Qt::CrossCursor);
}

TEST_F(AddDirectory, TheSameDirectoryTwiceAddsItsBooksTwice)
{
    answer(0, {}, false);
    m_form->Adddir1Click();
    answer(0, {}, false);
    // No wait comes between the two clicks, so the second may arrive while the first import is
    // still running. The one wait below covers both, and two text files taken twice make 4.
    m_form->Adddir1Click();
    vellora::test::waitForImports(*m_form);
    EXPECT_EQ(m_added.size(), 4u);
}

} // namespace

namespace {

// The dialog's own error box goes through the window's box seam, which a test answers in advance.
TEST_F(AddDirectory, TheDialogsErrorBoxIsTheWindowsBox)
{
    const std::string table
        = m_dir.write("mounts", "/dev/root / ext4 rw 0 0\n/dev/sr0 /nonexistent-vellora-mount iso9660 ro 0 0\n");
    // A second dialog is needed, since the one from SetUp was made before this table was set. The
    // usual table is put back at once, for the dialogs of later tests.
    TForm2::setMountTable(table);
    auto* dialog = new TForm2(m_form.get());
    TForm2::setMountTable("/proc/self/mounts");
    auto* drives = dialog->findChild<QComboBox*>("DriveComboBox1");
    ASSERT_NE(drives, nullptr);
    const int unopenable = drives->findText("/nonexistent-vellora-mount");
    ASSERT_GE(unopenable, 0);
    vellora::app::MessageBox::setNextAnswer(QMessageBox::Ok);
    // Setting the combo box's index from code does not emit activated, so the user's choice is
    // imitated by emitting it.
    emit drives->activated(unopenable);
    const auto shown = vellora::app::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().caption, "Error");
    EXPECT_EQ(shown.front().icon, QMessageBox::Critical);
    EXPECT_TRUE(shown.front().text.startsWith("Cannot open directory\n/nonexistent-vellora-mount\n"))
        << shown.front().text.toStdString();
}

} // namespace
