// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/CatalogueNode.h"

#include "NodeLinks.h"

#include <vector>

namespace vellora {

// Nodes, texts and child lists together: 32 bytes on a 64-bit machine.
static_assert(sizeof(void*) != 8 || sizeof(CatalogueNode) == 32);
static_assert(sizeof(CatalogueNode) <= blockPool::kLargestPooled, "every node must have a handle");

void* CatalogueNode::operator new(std::size_t size)
{
    return blockPool::allocate(size);
}

void CatalogueNode::operator delete(void* block, std::size_t size) noexcept
{
    blockPool::release(block, size);
}

void* CatalogueNode::operator new(std::size_t size, TopLevelPlace)
{
    return blockPool::allocate(size, blockPool::Region::Together);
}

void CatalogueNode::operator delete(void* block, TopLevelPlace) noexcept
{
    blockPool::release(block, sizeof(CatalogueNode));
}

CatalogueNode::~CatalogueNode()
{
    if (m_children.empty())
        return;
    // The subtree is dismantled with a work list, since a loaded catalogue may nest to any depth and a destructor
    // per level would recurse as deep. It goes last child first, each node after its subtree: the reverse of the
    // order a load makes them in, so that the pool's free lists, which hand out the last block released first,
    // give the next load its nodes in the order it makes them, one after another in memory.
    struct Step
    {
        CatalogueNode* node;
        std::size_t left; // children not yet released, counted from the end
    };
    std::vector<Step> path {{this, m_children.size()}};
    while (!path.empty()) {
        Step& step = path.back();
        if (step.left == 0) {
            CatalogueNode* done = step.node;
            path.pop_back();
            // Every child has been taken out already; the list goes first, the node itself last.
            done->m_children.clear();
            if (done != this)
                delete done;
            continue;
        }
        ChildList& siblings = step.node->m_children;
#if defined(__GNUC__)
        // After a sort the siblings lie anywhere in memory: the ones coming next are asked for ahead of time.
        if (step.left > 4)
            __builtin_prefetch(siblings[step.left - 5].get(), 1);
#endif
        CatalogueNode* child = siblings[--step.left].release();
        if (child->m_children.empty())
            delete child;
        else
            path.push_back({child, child->m_children.size()});
    }
}

CatalogueNode* CatalogueNode::parent() const
{
    CatalogueNode* above = owner();
    return above && above->m_owner != 0 ? above : nullptr;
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
    const CatalogueNode* above = owner();
    if (!above || m_row + 1 >= above->m_children.size())
        return nullptr;
    return above->m_children[m_row + 1].get();
}

} // namespace vellora
