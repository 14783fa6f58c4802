// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QModelIndex;
class QTreeView;

namespace vellora::app {

// Shows index in the tree as a find shows what it found: the collapsed levels above it opened, made the current
// and only selected item, scrolled into view. Nothing happens for an invalid index.
void revealInTree(QTreeView* tree, const QModelIndex& index);

} // namespace vellora::app
