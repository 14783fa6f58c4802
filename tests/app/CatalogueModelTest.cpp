// SPDX-License-Identifier: GPL-3.0-or-later

#include "CatalogueModel.h"
#include "TempDirectory.h"
#include "catalogue/Catalogue.h"
#include "catalogue/Comparisons.h"
#include "catalogue/InsertBook.h"
#include "catalogue/Sorting.h"
#include "storage/CatalogueFile.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using vellora::Catalogue;
using vellora::CatalogueNode;
using vellora::app::CatalogueModel;

// Collects what QAbstractItemModelTester reports, so that a test fails on its first complaint instead of the
// complaint scrolling by in the log.
class TesterMessages
{
public:
    // Qt keeps one message handler for the whole process, so the previous one is kept here and the
    // destructor puts it back. Nothing is passed on to it meanwhile.
    TesterMessages() { m_previous = qInstallMessageHandler(&TesterMessages::handle); }
    ~TesterMessages() { qInstallMessageHandler(m_previous); }
    // The exchange empties the list as it returns it, so complaints from one test do not carry
    // over into the next.
    static QStringList take() { return std::exchange(messages(), {}); }

private:
    // Qt calls the handler as a plain function without an object, so the list has to be static.
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // Debug output is left out, and the category is compared by its beginning, so names that
        // extend "qt.modeltest" count too. A message without a category is skipped.
        if (type != QtDebugMsg && context.category && QByteArray(context.category).startsWith("qt.modeltest"))
            messages().push_back(text);
    }
    QtMessageHandler m_previous = nullptr;
};

class CatalogueModelTest : public ::testing::Test
{
protected:
    // Runs while the members still exist, so the handler is in place when the complaints are read.
    void TearDown() override { EXPECT_EQ(TesterMessages::take(), QStringList()); }

    // The order of these members matters: the handler is installed before the tester is
    // constructed and removed after the tester is gone, and the model, which is built on the tree,
    // is destroyed before it.
    TesterMessages m_messages;
    Catalogue m_tree;
    CatalogueModel m_model {m_tree};
    // In this mode the tester logs a warning for a broken rule and does not abort, which gives the
    // handler something to collect.
    QAbstractItemModelTester m_tester {&m_model, QAbstractItemModelTester::FailureReportingMode::Warning};
};

QString textOf(const QModelIndex& index)
{
    return index.data(Qt::DisplayRole).toString();
}

TEST_F(CatalogueModelTest, FollowsInsertsRemovalsEditsSortsAndLoadsUnderTheModelTester)
{
    // A view over the model, with expanded rows and a selection, exercises the persistent indexes too.
    QTreeView view;
    view.setModel(&m_model);
    vellora::InsertBook(m_tree, "Zorin", "Cycle", "Two", "/b/2.txt");
    vellora::InsertBook(m_tree, "Zorin", "Cycle", "One", "/b/1.txt");
    vellora::InsertBook(m_tree, "Abel", "", "Alone", "/b/a.txt");
    vellora::InsertBook(m_tree, "Zorin", "", "Loose", "/b/l.txt");
    view.expandAll();
    // Zorin was inserted first, so it is row 0 and Abel row 1. This is a plain index, good only
    // until the rows move.
    const QModelIndex zorin = m_model.index(0, 0);
    view.setCurrentIndex(m_model.index(0, 0, zorin));
    EXPECT_EQ(m_model.rowCount(), 2);
    EXPECT_EQ(m_model.rowCount(zorin), 2);

    const QModelIndex cycle = m_model.index(0, 0, zorin);
    // Cycle holds Two and then One, so row 1 is One.
    EXPECT_TRUE(m_model.setData(m_model.index(1, 0, cycle), QStringLiteral("Uno")));
    vellora::SortTree(m_tree, vellora::CompareByName);
    // The sort has put Abel before Zorin, so row 1 is now Zorin, and removing row 0 below takes
    // Abel away and leaves Zorin at row 0.
    vellora::SortLevel(m_tree, CatalogueModel::nodeAt(m_model.index(1, 0)), vellora::CompareByName);
    m_tree.removeNode(CatalogueModel::nodeAt(m_model.index(0, 0)));
    m_tree.removeChildren(CatalogueModel::nodeAt(m_model.index(0, 0)));
    EXPECT_EQ(m_model.rowCount(m_model.index(0, 0)), 0);

    vellora::test::TempDirectory dir;
    // Leading tabs give the depth: C lies under B, B under A, and D is at the top. Zorin is still
    // in the tree before the load, so a count of 2 also shows that loading replaces the old nodes.
    const std::string file = dir.write("c.dat", "A\r\n\tB\r\n\t\tC\r\nD\r\n");
    vellora::LoadCatalogue(m_tree, file);
    EXPECT_EQ(m_model.rowCount(), 2);
    EXPECT_EQ(textOf(m_model.index(0, 0, m_model.index(0, 0, m_model.index(0, 0)))), "C");
    m_tree.clear();
    EXPECT_EQ(m_model.rowCount(), 0);
}

TEST_F(CatalogueModelTest, IndexesAreTheNodesThemselves)
{
    vellora::InsertBook(m_tree, "Author", "Series", "Title", "/t.txt");
    const CatalogueNode* author = m_tree.topLevel(0);
    const CatalogueNode* series = author->child(0);
    const QModelIndex seriesIndex = m_model.index(0, 0, m_model.index(0, 0));
    EXPECT_EQ(CatalogueModel::nodeAt(seriesIndex), series);
    EXPECT_EQ(CatalogueModel::nodeAt(seriesIndex.parent()), author);
    EXPECT_EQ(m_model.indexOf(series->child(0)), m_model.index(0, 0, seriesIndex));
    EXPECT_FALSE(m_model.index(0, 0).parent().isValid());
    EXPECT_FALSE(m_model.index(1, 0).isValid());
    EXPECT_FALSE(m_model.index(0, 1).isValid());
    // The invalid index stands for the level above the top nodes, and a null node is likewise the
    // parent given to appendNode for a top-level node.
    EXPECT_EQ(CatalogueModel::nodeAt(QModelIndex()), nullptr);
    EXPECT_TRUE(m_model.flags(seriesIndex).testFlag(Qt::ItemIsEditable));
}

TEST_F(CatalogueModelTest, ShowsCodePage1251AndStoresEditsIn1251)
{
    // Byte 0x98 has no character in code page 1251 and is expected to come out as the control
    // character U+0098; 0x88 is the euro sign.
    m_tree.appendNode(nullptr, "\xC0\xE1\xE2\xB8 \x88 \x98");
    const QModelIndex node = m_model.index(0, 0);
    EXPECT_EQ(textOf(node), QString::fromUtf8("Абвё € \u0098"));

    QSignalSpy changed(&m_model, &QAbstractItemModel::dataChanged);
    // "ü" and the CJK character have no place in code page 1251.
    ASSERT_TRUE(m_model.setData(node, QString::fromUtf8("Жü€中"), Qt::EditRole));
    // Each character becomes one byte: Ж is 0xC6, € is 0x88, and the two that do not fit become
    // question marks.
    EXPECT_EQ(m_tree.topLevel(0)->text(), "\xC6?\x88?");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), node);

    EXPECT_TRUE(m_model.setData(node, QString(), Qt::EditRole));
    EXPECT_EQ(m_tree.topLevel(0)->text(), "");
    EXPECT_FALSE(m_model.setData(node, QStringLiteral("x"), Qt::DisplayRole));
}

TEST_F(CatalogueModelTest, PersistentIndexesFollowTheirNodesThroughASort)
{
    for (const char* name : {"d", "b", "c", "a"})
        vellora::InsertBook(m_tree, "Author", "", name, std::string("/") + name);
    const QModelIndex author = m_model.index(0, 0);
    const CatalogueNode* b = m_tree.topLevel(0)->child(1);
    // The order is d, b, c, a before the sort and a, b, c, d after it, so b is at row 1 both times
    // while its neighbours move. The node behind the index is therefore compared as well as the
    // row.
    QPersistentModelIndex held(m_model.index(1, 0, author));
    QPersistentModelIndex heldAuthor(author);

    QSignalSpy aboutToChange(&m_model, &QAbstractItemModel::layoutAboutToBeChanged);
    vellora::SortLevel(m_tree, m_tree.topLevel(0), vellora::CompareByName);
    ASSERT_EQ(aboutToChange.count(), 1);
    // One author's children were reordered, so only that parent is named.
    const auto parents = aboutToChange[0][0].value<QList<QPersistentModelIndex>>();
    ASSERT_EQ(parents.size(), 1);
    EXPECT_EQ(QModelIndex(parents[0]), author);

    EXPECT_EQ(CatalogueModel::nodeAt(held), b);
    EXPECT_EQ(held.row(), 1);
    EXPECT_EQ(textOf(held), "b");
    EXPECT_EQ(textOf(m_model.index(0, 0, author)), "a");
    EXPECT_EQ(CatalogueModel::nodeAt(heldAuthor), m_tree.topLevel(0));

    vellora::SortTree(m_tree, vellora::CompareByFileName);
    EXPECT_EQ(CatalogueModel::nodeAt(held), b);
}

TEST_F(CatalogueModelTest, RemovalInvalidatesTheRemovedSubtreesIndexesOnly)
{
    vellora::InsertBook(m_tree, "A", "S", "T", "/1");
    vellora::InsertBook(m_tree, "B", "", "U", "/2");
    // This is T, three levels down, while the next index is U, which sits directly under B because
    // its series is empty.
    QPersistentModelIndex deep(m_model.index(0, 0, m_model.index(0, 0, m_model.index(0, 0))));
    QPersistentModelIndex other(m_model.index(0, 0, m_model.index(1, 0)));
    QSignalSpy removed(&m_model, &QAbstractItemModel::rowsRemoved);
    m_tree.removeNode(m_tree.topLevel(0));
    EXPECT_FALSE(deep.isValid());
    ASSERT_TRUE(other.isValid());
    EXPECT_EQ(textOf(other), "U");
    // B was row 1 and moves up to row 0 once A is gone, and the persistent index must report the
    // new parent row.
    EXPECT_EQ(other.parent().row(), 0);
    // Removing A with everything below it is announced once, for the top row, and not again for S
    // and T. The invalid parent in the signal means the top level.
    ASSERT_EQ(removed.count(), 1);
    EXPECT_FALSE(removed[0][0].value<QModelIndex>().isValid());
}

} // namespace
