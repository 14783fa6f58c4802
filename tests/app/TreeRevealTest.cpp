// SPDX-License-Identifier: GPL-3.0-or-later

#include "TreeReveal.h"

#include <QStandardItemModel>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using vellora::app::revealInTree;

// Builds 200 authors, each holding one group with one book, and checks that revealing a single
// book expands both levels above it, selects it alone and scrolls its row into view.
TEST(TreeReveal, OpensTheCollapsedLevelsSelectsAndScrollsTo)
{
    QStandardItemModel model;
    QStandardItem* deep = nullptr;
    for (int author = 0; author < 200; ++author) {
        auto* item = new QStandardItem(QStringLiteral("author %1").arg(author));
        model.appendRow(item);
        auto* group = new QStandardItem(QStringLiteral("group"));
        item->appendRow(group);
        auto* book = new QStandardItem(QStringLiteral("book"));
        group->appendRow(book);
        // At row 150 the book lies far below what a 200-pixel-high view shows from the top, so it
        // only becomes visible by scrolling.
        if (author == 150)
            deep = book;
    }
    QTreeView tree;
    tree.setModel(&model);
    tree.setUniformRowHeights(true);
    tree.resize(300, 200);
    tree.show();
    // Starts with another row current, so the later checks prove that the selection moved.
    tree.setCurrentIndex(model.index(0, 0));

    const QModelIndex index = deep->index();
    revealInTree(&tree, index);
    EXPECT_TRUE(tree.isExpanded(index.parent()));
    EXPECT_TRUE(tree.isExpanded(index.parent().parent()));
    EXPECT_EQ(tree.currentIndex(), index);
    EXPECT_EQ(tree.selectionModel()->selectedIndexes(), QModelIndexList {index});
    EXPECT_TRUE(tree.viewport()->rect().contains(tree.visualRect(index)));
    // Nothing else was opened on the way.
    EXPECT_FALSE(tree.isExpanded(model.index(149, 0)));

    // An invalid index must leave the current row alone.
    revealInTree(&tree, QModelIndex());
    EXPECT_EQ(tree.currentIndex(), index);
}

} // namespace
