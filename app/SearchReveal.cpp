// SPDX-License-Identifier: GPL-3.0-or-later

#include "SearchReveal.h"

#include "TreeReveal.h"

#include <QTreeView>

namespace vellora::app {

namespace {

bool leadsTo(const QModelIndex& branch, const QModelIndex& node)
{
    // The walk starts at the parent, so a node does not lead to itself: if a hit in a/b opened a
    // and b and the next hit is b, a stays open and b closes.
    for (QModelIndex above = node.parent(); above.isValid(); above = above.parent())
        if (above == branch)
            return true;
    return false;
}

} // namespace

SearchReveal::SearchReveal(QTreeView* tree)
    : m_tree(tree)
{
}

void SearchReveal::begin(const QModelIndex& from)
{
    m_from = from;
    m_opened.clear();
    m_hitLost = false;
}

void SearchReveal::show(const QModelIndex& hit)
{
    if (!hit.isValid())
        return;
    m_hitLost = false;
    // Closing comes first, so a branch kept here is still expanded below and is not remembered
    // twice.
    closeAllBut(hit);
    // Top down, so that each branch opened is remembered before the ones inside it.
    std::vector<QModelIndex> above;
    for (QModelIndex up = hit.parent(); up.isValid(); up = up.parent())
        above.push_back(up);
    for (auto branch = above.rbegin(); branch != above.rend(); ++branch) {
        // Asked before revealInTree opens the branches; after it, those already open could not be
        // told apart.
        if (!m_tree->isExpanded(*branch))
            m_opened.emplace_back(*branch);
    }
    revealInTree(m_tree, hit);
}

void SearchReveal::end()
{
    if (m_hitLost) {
        // An invalid index keeps nothing, so every branch remembered closes.
        closeAllBut(QModelIndex());
        if (m_from.isValid())
            revealInTree(m_tree, m_from);
    }
    m_opened.clear();
    m_from = QPersistentModelIndex();
    m_hitLost = false;
}

void SearchReveal::closeAllBut(const QModelIndex& keep)
{
    // Deepest first: a branch inside another closes before the one around it.
    std::vector<QPersistentModelIndex> kept;
    for (auto branch = m_opened.rbegin(); branch != m_opened.rend(); ++branch) {
        // The model may have removed the branch since it was opened.
        if (!branch->isValid())
            continue;
        if (keep.isValid() && leadsTo(*branch, keep))
            kept.push_back(*branch);
        else
            m_tree->collapse(*branch);
    }
    // They were gathered deepest first; reversing restores the outermost-first order.
    m_opened.assign(kept.rbegin(), kept.rend());
}

} // namespace vellora::app
