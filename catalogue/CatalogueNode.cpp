#include "CatalogueNode.h"

#include "ChildIndex.h"

namespace vellora {

CatalogueNode::~CatalogueNode()
{
    // Dismantle the subtree with a work list: a loaded catalogue may nest to any depth, and letting each
    // node's children die inside its destructor would recurse once per level.
    std::vector<std::unique_ptr<CatalogueNode>> pending = std::move(m_children);
    while (!pending.empty()) {
        std::unique_ptr<CatalogueNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->m_children)
            pending.push_back(std::move(child));
        node->m_children.clear();
    }
}

int CatalogueNode::level() const
{
    int level = 0;
    for (const CatalogueNode* p = parent(); p; p = p->parent())
        ++level;
    return level;
}

CatalogueNode* CatalogueNode::nextSibling() const
{
    if (!m_parent || m_row + 1 >= m_parent->m_children.size())
        return nullptr;
    return m_parent->m_children[m_row + 1].get();
}

} // namespace vellora
