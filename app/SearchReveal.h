// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QPersistentModelIndex>

#include <vector>

class QModelIndex;
class QTreeView;

namespace vellora::app {

// Shows the find bar's hits in the tree as revealInTree does, and closes again what it opened only for a hit the
// search has left behind: typing "книга" finds a node for "кн" first, and the branches opened to show that one are
// closed once the search moves on to another. Branches that were open before the search opened them are the
// person's and are never closed here; so are those that lead to the hit the bar closes on.
class SearchReveal
{
public:
    explicit SearchReveal(QTreeView* tree);

    // A search begins: from is the node the tree shows as current, where a search that ends with no hit goes back.
    void begin(const QModelIndex& from);
    // The search found hit: opened, made current and selected, scrolled to; what only earlier hits needed closes.
    void show(const QModelIndex& hit);
    // The search's text matches no node: the hit still shown is one the search has left behind.
    void lost() { m_hitLost = true; }
    // The bar closed. Its hit stays shown, what leads to it open; a hit the text no longer finds is closed away
    // and the node the search began from is current again.
    void end();

private:
    void closeAllBut(const QModelIndex& keep);

    QTreeView* m_tree;
    QPersistentModelIndex m_from;
    // The branches opened for hits, in the order opened.
    std::vector<QPersistentModelIndex> m_opened;
    bool m_hitLost = false;
};

} // namespace vellora::app
