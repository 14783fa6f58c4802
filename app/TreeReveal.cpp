// SPDX-License-Identifier: GPL-3.0-or-later

#include "TreeReveal.h"

#include <QItemSelectionModel>
#include <QTreeView>

namespace vellora::app {

// Walks from the nearest parent up to the invalid index above the top level, opening each, so that
// the row is laid out before it is selected and scrolled to.
void revealInTree(QTreeView* tree, const QModelIndex& index)
{
    if (!index.isValid())
        return;
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        tree->expand(above);
    tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree->scrollTo(index);
}

} // namespace vellora::app
