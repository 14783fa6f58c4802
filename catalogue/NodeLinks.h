#pragma once

#include "BlockPool.h"
#include "catalogue/CatalogueNode.h"

namespace vellora {

inline CatalogueNode* CatalogueNode::owner() const
{
    return static_cast<CatalogueNode*>(blockPool::blockAt(m_owner));
}

inline void CatalogueNode::setOwner(CatalogueNode* owner)
{
    m_owner = blockPool::handleOf(owner);
}

} // namespace vellora
