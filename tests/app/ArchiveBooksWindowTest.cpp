// SPDX-License-Identifier: GPL-3.0-or-later

#include "BookOpener.h"
#include "CatalogueModel.h"
#include "FileDropFilter.h"
#include "Form1.h"
#include "ImportWait.h"
#include "OpenDialog.h"
#include "TempDirectory.h"
#include "WorkingDirectory.h"
#include "ZipFixture.h"
#include "app/MessageBox.h"
#include "catalogue/Catalogue.h"
#include "formats/MemberPath.h"
#include "import_dialog/Form2.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using vellora::Catalogue;
using vellora::CatalogueNode;
using vellora::memberPath;
using vellora::app::BookOpener;
using vellora::app::CatalogueModel;
using vellora::app::FileDropFilter;
using vellora::app::MessageBox;
using vellora::test::fb2Document;
using vellora::test::readFile;
using vellora::test::TempDirectory;
using vellora::test::writeZip;
using vellora::test::ZipEntry;

namespace {

// Serves both as an archive member and as a plain file, so a copy taken from the archive can be
// compared with it byte for byte.
const std::string Bunin = fb2Document("<author><first-name>Иван</first-name><last-name>Бунин</last-name></author>"
                                      "<book-title>Тёмные аллеи</book-title>");

// Keeps the permission, set-id and sticky bits and drops the file type, so a plain private file
// gives 0600. When stat fails the test is marked failed and the result is 0, as info starts
// zeroed.
mode_t modeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class ArchiveBooksWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops boxes left by earlier tests, so that the check in TearDown counts this test's
        // alone.
        MessageBox::takeShown();
        BookOpener::setRecording(true);
        m_archive = m_dir.pathOf("lib.zip");
        // The member's name climbs out of any directory it would be written to: the copy never goes there.
        writeZip(m_archive, {{"../../deep/Тёмные аллеи.fb2", Bunin}, {"secret.txt", "Hidden\n\nX\n", ZipEntry::Kind::Encrypted}});
        m_form = std::make_unique<TForm1>(m_dir.pathOf("vellora"));
        m_form->show();
        m_form->activateWindow();
        // Focus given to the tree below takes effect at once only in an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
        // The books go straight into the tree without an import: row 0 under the author is the
        // readable member, row 1 the encrypted one, and select() relies on that order.
        Catalogue& tree = m_form->catalogue();
        CatalogueNode* author = tree.appendNode(nullptr, "Author");
        tree.appendBook(author, "Member", memberPath(m_archive, "../../deep/Тёмные аллеи.fb2"));
        tree.appendBook(author, "Encrypted", memberPath(m_archive, "secret.txt"));
        tree_()->setFocus();
    }
    void TearDown() override
    {
        // Popups can be stacked, and closing one brings up the next, so this goes on until none is
        // left, even when a test stopped with its menu open.
        for (QWidget* popup = QApplication::activePopupWidget(); popup; popup = QApplication::activePopupWidget())
            popup->close();
        BookOpener::setRecording(false);
        BookOpener::takeOpened();
        EXPECT_TRUE(MessageBox::takeShown().empty()) << "a box no test expected";
        // An answer that no box used up would otherwise be given to a box of a later test.
        MessageBox::clearAnswers();
    }

    QTreeView* tree_() const { return m_form->findChild<QTreeView*>("Tree"); }
    QString status() const { return m_form->findChild<QLabel*>("StatusBar1Panel0")->text(); }
    // Expands the author first, since visualRect of a row under a collapsed parent is empty and a
    // click aimed at its centre would miss.
    QModelIndex row(int index) const
    {
        const QModelIndex author = m_form->model()->index(0, 0);
        tree_()->expand(author);
        return m_form->model()->index(index, 0, author);
    }
    void select(int index) const { tree_()->setCurrentIndex(row(index)); }

    TempDirectory m_dir;
    std::string m_archive;
    std::unique_ptr<TForm1> m_form;
};

TEST_F(ArchiveBooksWindow, StatusBarAndCopyFileNameShowArchiveSlashMember)
{
    select(0);
    // The zero byte between archive and member in the stored path is shown as a slash, and the
    // member's name is shown with its dots as they are.
    const QString shown = QFile::decodeName(QByteArray::fromStdString(m_archive)) + "/../../deep/Тёмные аллеи.fb2";
    EXPECT_EQ(status(), shown);
    // Item views take mouse events on their viewport, and visualRect is in its coordinates.
    QTest::mouseClick(tree_()->viewport(), Qt::RightButton, {}, tree_()->visualRect(row(0)).center());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* copy = m_form->findChild<QAction*>("CopyFileName1");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copy).center());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);
}

TEST_F(ArchiveBooksWindow, OpeningAMemberOpensAPrivateCopyNamedByItsLastComponent)
{
    select(0);
    QTest::keyClick(tree_(), Qt::Key_Return);
    // Lets whatever the key press posted to the event loop run before the result is read.
    QApplication::processEvents();
    const std::vector<QUrl> opened = BookOpener::takeOpened();
    ASSERT_EQ(opened.size(), 1u);
    // A URL that is no local file becomes an empty path, which then fails the name check below.
    const std::string copy = FileDropFilter::localPathBytes(opened[0]).value_or("");
    EXPECT_EQ(std::filesystem::path(copy).filename().string(), "Тёмные аллеи.fb2");
    EXPECT_EQ(readFile(copy), Bunin);
    EXPECT_EQ(modeOf(copy), 0600u);
    // The copy's directory, and the one that holds every copy, are the user's alone; neither is under the
    // directory the archive is in, whatever the member's name says.
    const std::filesystem::path holder = std::filesystem::path(copy).parent_path();
    EXPECT_EQ(modeOf(holder.string()), 0700u);
    EXPECT_EQ(modeOf(holder.parent_path().string()), 0700u);
    EXPECT_EQ(copy.find(m_dir.path()), std::string::npos);
    // Where the member's name would lead from a directory one level inside m_dir:
    // m_dir/x/../../deep is m_dir/../deep.
    EXPECT_FALSE(std::filesystem::exists(m_dir.pathOf("../deep")));
}

TEST_F(ArchiveBooksWindow, AMemberThatCannotBeCopiedGivesABoxNamingIt)
{
    select(1);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    QTest::keyClick(tree_(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(BookOpener::takeOpened().empty());
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    // Only the beginning is compared; the reason that follows the second line break is left open.
    EXPECT_TRUE(shown[0].text.startsWith("The book cannot be taken from its archive:\n"
        + QFile::decodeName(QByteArray::fromStdString(m_archive)) + "/secret.txt\n"))
        << shown[0].text.toStdString();
}

TEST_F(ArchiveBooksWindow, TheBookFilesItemOfAddDirAddsWhatVelloraReads)
{
    const TempDirectory books;
    books.write("a.fb2", Bunin);
    books.write("b.txt", "War and Peace\r\n\r\nRovurod\r\n");
    books.write("c.dat", "Other\r\n\r\nNobody\r\n");
    writeZip(books.pathOf("d.fb2.zip"), {{"inner.fb2", Bunin}});
    // Entered before the dialog is made, as the dialog starts in the current directory.
    const vellora::test::WorkingDirectory inBooks(books.path());
    auto* form2 = new TForm2(m_form.get());
    m_form->setForm2(form2);
    TForm2::setNextAnswer([](TForm2& dialog) {
        // The third mask of the list, index 2, is the one for book files.
        dialog.findChild<QComboBox*>("ComboBox1")->setCurrentIndex(2);
        dialog.findChild<QCheckBox*>("CheckBox1")->setChecked(false);
        return int(QDialog::Accepted);
    });
    m_form->Adddir1Click();
    vellora::test::waitForImports(*m_form);
    std::vector<std::string> paths;
    m_form->catalogue().forEachDepthFirst([&](const CatalogueNode& node, int) {
        // Leaves out the two books SetUp put in the tree, whose archive lies in another directory.
        if (node.hasPath() && node.path().str().starts_with(books.path()))
            paths.emplace_back(node.path());
    });
    std::sort(paths.begin(), paths.end());
    // c.dat is left out although it has the same layout of lines as b.txt, and the archive is
    // added as the book inside it, not under its own path.
    EXPECT_EQ(paths, (std::vector<std::string> {books.pathOf("a.fb2"), books.pathOf("b.txt"),
                         memberPath(books.pathOf("d.fb2.zip"), "inner.fb2")}));
}

} // namespace
