// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "BlockPool.h"
#include "catalogue/CatalogueNode.h"

#include <cstddef>
#include <vector>

namespace vellora {

inline CatalogueNode* CatalogueNode::owner() const
{
    return static_cast<CatalogueNode*>(blockPool::blockAt(m_owner));
}

inline void CatalogueNode::setOwner(CatalogueNode* owner)
{
    m_owner = blockPool::handleOf(owner);
}

// How many nodes the subtree of node holds, node included; walked without recursion, as a chain of any depth may be.
inline std::size_t subtreeSize(const CatalogueNode& node)
{
    std::size_t count = 0;
    std::vector<const CatalogueNode*> pending {&node};
    while (!pending.empty()) {
        const CatalogueNode* n = pending.back();
        pending.pop_back();
        ++count;
        for (std::size_t i = 0; i < n->childCount(); ++i)
            pending.push_back(n->child(i));
    }
    return count;
}

} // namespace vellora
