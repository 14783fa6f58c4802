// SPDX-License-Identifier: GPL-3.0-or-later

#include "BookOpener.h"
#include "CatalogueModel.h"
#include "CollectionFixture.h"
#include "FileContents.h"
#include "FileDropFilter.h"
#include "ImportRun.h"
#include "Form1.h"
#include "ImportWait.h"
#include "OpenDialog.h"
#include "TempDirectory.h"
#include "app/MessageBox.h"
#include "catalogue/Catalogue.h"
#include "formats/MemberPath.h"

#include <QApplication>
#include <QFile>
#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using vellora::Catalogue;
using vellora::CatalogueNode;
using vellora::app::BookOpener;
using vellora::app::FileDropFilter;
using vellora::app::ImportRun;
using vellora::app::MessageBox;
using vellora::app::OpenDialog;
using vellora::test::readFile;
using vellora::test::TempDirectory;

namespace {

class CollectionIndexWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageBox::takeShown();
        BookOpener::setRecording(true);
        m_form = std::make_unique<TForm1>(m_dir.pathOf("vellora"));
        m_form->show();
        m_form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
        m_index = m_dir.pathOf("library.inpx");
    }
    void TearDown() override
    {
        BookOpener::setRecording(false);
        BookOpener::takeOpened();
        EXPECT_TRUE(MessageBox::takeShown().empty()) << "a box no test expected";
        MessageBox::clearAnswers();
    }

    // Add file(s) with the index chosen in its dialog, through the window's own handler.
    void addIndex()
    {
        OpenDialog::setNextAnswer(OpenDialog::Choice(std::vector<std::string> {m_index}));
        m_form->findChild<QAction*>("Addfiles1")->trigger();
        vellora::test::waitForImports(*m_form);
    }

    QTreeView* tree_() const { return m_form->findChild<QTreeView*>("Tree"); }
    QString status() const { return m_form->findChild<QLabel*>("StatusBar1Panel0")->text(); }
    QString message() const { return m_form->findChild<QStatusBar*>("StatusBar1")->currentMessage(); }

    // The model's index of the book whose path is path, every level expanded on the way.
    QModelIndex bookAt(const std::string& path) const
    {
        QAbstractItemModel* model = m_form->model();
        std::vector<QModelIndex> pending {QModelIndex()};
        while (!pending.empty()) {
            const QModelIndex parent = pending.back();
            pending.pop_back();
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                const CatalogueNode* node = vellora::app::CatalogueModel::nodeAt(index);
                if (node && node->hasPath() && node->path() == path)
                    return index;
                pending.push_back(index);
            }
        }
        return {};
    }

    // Selects the book and presses Enter; the copy's bytes, or nothing when no copy was opened.
    std::optional<std::string> open(const std::string& path)
    {
        const QModelIndex book = bookAt(path);
        EXPECT_TRUE(book.isValid()) << path;
        for (QModelIndex up = book.parent(); up.isValid(); up = up.parent())
            tree_()->expand(up);
        tree_()->setCurrentIndex(book);
        tree_()->setFocus();
        QTest::keyClick(tree_(), Qt::Key_Return);
        QApplication::processEvents();
        const std::vector<QUrl> opened = BookOpener::takeOpened();
        if (opened.size() != 1)
            return std::nullopt;
        return readFile(FileDropFilter::localPathBytes(opened[0]).value_or(""));
    }

    TempDirectory m_dir;
    std::string m_index;
    std::unique_ptr<TForm1> m_form;
};

TEST_F(CollectionIndexWindow, EveryBookOfTheIndexOpensFromItsArchive)
{
    vellora::test::writeCollection(m_dir.path(), m_index, 3);
    addIndex();
    EXPECT_EQ(message(), "From the collection index: 3 new books, 0 already in the catalogue.");
    const auto books = vellora::test::collectionBooks();
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string path = vellora::memberPath(m_dir.pathOf(books[i].archive), books[i].member);
        EXPECT_EQ(open(path), vellora::test::fb2Of(books[i])) << books[i].member;
        // The status bar names the book as any book inside an archive.
        EXPECT_EQ(status(), QFile::decodeName(QByteArray::fromStdString(m_dir.pathOf(books[i].archive))) + "/"
                + QString::fromStdString(books[i].member));
    }
}

TEST_F(CollectionIndexWindow, ANewerIndexAddsOnlyItsNewBooksAndKeepsAnEditedTitle)
{
    vellora::test::writeCollection(m_dir.path(), m_index, 3);
    addIndex();
    const auto books = vellora::test::collectionBooks();
    Catalogue& tree = m_form->catalogue();
    const QModelIndex first = bookAt(vellora::memberPath(m_dir.pathOf(books[0].archive), books[0].member));
    ASSERT_TRUE(first.isValid());
    tree.setText(vellora::app::CatalogueModel::nodeAt(first), "Edited");
    const std::size_t nodes = tree.nodeCount();

    vellora::test::writeCollection(m_dir.path(), m_index, 4);
    addIndex();
    EXPECT_EQ(message(), "From the collection index: 1 new books, 3 already in the catalogue.");
    // One author and its book more; the edited book is where it was, as it was.
    EXPECT_EQ(tree.nodeCount(), nodes + 2);
    const QModelIndex again = bookAt(vellora::memberPath(m_dir.pathOf(books[0].archive), books[0].member));
    EXPECT_EQ(again, first);
    EXPECT_EQ(vellora::app::CatalogueModel::nodeAt(again)->text(), "Edited");
    EXPECT_EQ(open(vellora::memberPath(m_dir.pathOf(books[3].archive), books[3].member)),
        vellora::test::fb2Of(books[3]));
}

TEST_F(CollectionIndexWindow, ABookWhoseArchiveIsNotThereGivesTheMissingFileBox)
{
    vellora::test::writeCollection(m_dir.path(), m_index, 3);
    std::filesystem::remove(m_dir.pathOf(vellora::test::collectionBooks()[2].archive));
    addIndex();
    const auto book = vellora::test::collectionBooks()[2];
    MessageBox::setNextAnswer(QMessageBox::Ok);
    EXPECT_EQ(open(vellora::memberPath(m_dir.pathOf(book.archive), book.member)), std::nullopt);
    const auto shown = MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
        "The book's file no longer exists:\n" + QFile::decodeName(QByteArray::fromStdString(m_dir.pathOf(book.archive)))
            + "/" + QString::fromStdString(book.member));
}

// The slices that file an index's records come one after another from the event loop, each behind what else
// waits there: whatever the window was asked to do meanwhile is done before the next slice but one. The index
// holds more records than the import hands over at once, so that it is taken from many times while it runs.
TEST_F(CollectionIndexWindow, EachSliceOfALargeIndexWaitsItsTurnInTheEventLoop)
{
    constexpr std::size_t Records = 6000;
    static_assert(Records > vellora::BackgroundImport::StepsWaiting);
    std::string lines;
    for (std::size_t i = 0; i < Records; ++i) {
        vellora::test::CollectionBook book = vellora::test::collectionBooks()[0];
        book.member = std::to_string(i) + ".fb2";
        lines += vellora::test::inpLine(book);
    }
    vellora::test::writeZip(m_index, {{"collection.info", "Library\r\n"}, {"big.inp", lines}});
    std::size_t posted = 0;
    std::size_t served = 0;
    std::size_t mostWaiting = 0;
    ImportRun::setStepHook([&](std::size_t count) {
        if (count == 0)
            return;
        mostWaiting = std::max(mostWaiting, posted - served);
        ++posted;
        QMetaObject::invokeMethod(m_form.get(), [&served] { ++served; }, Qt::QueuedConnection);
    });
    addIndex();
    ImportRun::setStepHook({});
    EXPECT_EQ(message(), "From the collection index: 6000 new books, 0 already in the catalogue.");
    EXPECT_EQ(posted, Records);
    // At a book, what was asked for at the book before may still wait, never what was asked for before that.
    EXPECT_LE(mostWaiting, 1u);
}

} // namespace
