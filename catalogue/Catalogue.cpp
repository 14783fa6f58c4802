#include "catalogue/Catalogue.h"

#include "CaseFold.h"
#include "ChildIndex.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/CatalogueObserver.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace vellora {

namespace {

// Below this many children a straight scan is cheaper than keeping an index.
constexpr std::size_t kIndexThreshold = 4;

std::function<bool()>& allocationFailureHook()
{
    static std::function<bool()> hook;
    return hook;
}

std::size_t subtreeSize(const CatalogueNode& node)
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

} // namespace

Catalogue::Catalogue()
    : m_root(new CatalogueNode)
{
}

Catalogue::~Catalogue() = default;

void Catalogue::setAllocationFailureForTesting(std::function<bool()> shouldFail)
{
    allocationFailureHook() = std::move(shouldFail);
}

CatalogueNode* Catalogue::appendNode(CatalogueNode* parent, std::string_view text)
{
    return append(parent, text, nullptr);
}

CatalogueNode* Catalogue::appendBook(CatalogueNode* parent, std::string_view text, std::string_view path)
{
    return append(parent, text, &path);
}

CatalogueNode* Catalogue::append(CatalogueNode* parent, std::string_view text, const std::string_view* path)
{
    CatalogueNode* owner = rootFor(parent);
    const auto row = static_cast<int>(owner->m_children.size());
    std::unique_ptr<CatalogueNode> node;
    try {
        const auto& hook = allocationFailureHook();
        if (hook && hook())
            throw std::bad_alloc();
        node.reset(new CatalogueNode);
        node->m_text.assign(text);
        if (path)
            node->setOwnPath(*path);
        // Room for the new child is made before it is linked in, so that a failure leaves the tree as it was;
        // growth stays geometric.
        auto& children = owner->m_children;
        if (children.size() == children.capacity())
            children.reserve(std::max<std::size_t>(4, children.capacity() * 2));
    } catch (const std::bad_alloc&) {
        throw CatalogueError("Unable to insert an item");
    }
    node->m_parent = owner;
    node->m_row = static_cast<std::uint32_t>(row);

    const bool notify = m_observer && m_resetDepth == 0;
    if (notify)
        m_observer->nodesAboutToBeInserted(observedParent(owner), row, row);
    CatalogueNode* raw = node.get();
    owner->m_children.pushBack(std::move(node));
    ++m_nodeCount;
    if (ChildIndex* index = owner->m_children.index()) {
        try {
            index->add(*owner, static_cast<std::uint32_t>(row));
        } catch (const std::bad_alloc&) {
            // An index that missed a child would mislead later lookups; without one they scan.
            owner->m_children.dropIndex();
        }
    }
    if (notify)
        m_observer->nodesInserted(observedParent(owner), row, row);
    return raw;
}

CatalogueNode* Catalogue::findChild(CatalogueNode* parent, std::string_view text)
{
    CatalogueNode* owner = rootFor(parent);
    if (!owner->m_children.index() && owner->m_children.size() >= kIndexThreshold) {
        try {
            owner->m_children.setIndex(std::make_unique<ChildIndex>(*owner));
        } catch (const std::bad_alloc&) {
            // Without room for an index a scan still finds the same child, only slower.
        }
    }
    return findIn(*owner, owner->m_children.index(), text);
}

CatalogueNode* Catalogue::findChild(const CatalogueNode* parent, std::string_view text) const
{
    const CatalogueNode* owner = constRootFor(parent);
    return findIn(*owner, owner->m_children.index(), text);
}

CatalogueNode* Catalogue::findIn(const CatalogueNode& owner, const ChildIndex* index, std::string_view text)
{
    if (!index) {
        for (const auto& child : owner.m_children)
            if (foldedEquals(child->text(), text))
                return child.get();
        return nullptr;
    }
    const int row = index->find(owner, text);
    return row < 0 ? nullptr : owner.m_children[static_cast<std::size_t>(row)].get();
}

void Catalogue::setText(CatalogueNode* node, std::string_view text)
{
    node->m_text.assign(text);
    invalidateIndex(node->m_parent);
    if (m_observer && m_resetDepth == 0)
        m_observer->textChanged(node);
}

void Catalogue::setPath(CatalogueNode* node, std::string_view path)
{
    node->setOwnPath(path);
    if (m_observer && m_resetDepth == 0)
        m_observer->pathChanged(node);
}

void Catalogue::movePath(CatalogueNode* from, CatalogueNode* to)
{
    if (from == to)
        return;
    to->m_path = std::move(from->m_path);
    if (m_observer && m_resetDepth == 0) {
        m_observer->pathChanged(from);
        m_observer->pathChanged(to);
    }
}

void Catalogue::reorderChildren(CatalogueNode* parent, std::vector<CatalogueNode*> order)
{
    CatalogueNode* owner = rootFor(parent);
    auto& children = owner->m_children;
    if (order.size() != children.size())
        throw std::invalid_argument("reorderChildren: the order must hold every child once");
    std::vector<bool> seen(children.size(), false);
    for (CatalogueNode* node : order) {
        if (!node || node->m_parent != owner || seen[node->m_row])
            throw std::invalid_argument("reorderChildren: the order must hold every child once");
        seen[node->m_row] = true;
    }

    ChildList reordered;
    reordered.reserve(children.size());
    LayoutScope change(*this, LayoutChange {false, observedParent(owner)});
    for (CatalogueNode* node : order)
        reordered.pushBack(std::move(children[node->m_row]));
    children = std::move(reordered);
    renumber(owner, 0);
    invalidateIndex(owner);
}

void Catalogue::beginLayoutChange(const LayoutChange& change)
{
    if (m_layoutDepth++ != 0)
        return;
    m_layoutChange = change;
    if (m_observer && m_resetDepth == 0)
        m_observer->layoutAboutToBeChanged(m_layoutChange);
}

void Catalogue::endLayoutChange()
{
    if (--m_layoutDepth == 0 && m_observer && m_resetDepth == 0)
        m_observer->layoutChanged(m_layoutChange);
}

void Catalogue::removeNode(CatalogueNode* node)
{
    CatalogueNode* owner = node->m_parent;
    const auto row = static_cast<int>(node->m_row);
    // Counted first: it allocates, and once observers have heard "about to" the removal must go through.
    const std::size_t removed = subtreeSize(*node);
    const bool notify = m_observer && m_resetDepth == 0;
    if (notify)
        m_observer->nodesAboutToBeRemoved(observedParent(owner), row, row);
    m_nodeCount -= removed;
    owner->m_children.erase(static_cast<std::size_t>(row));
    renumber(owner, static_cast<std::size_t>(row));
    invalidateIndex(owner);
    if (notify)
        m_observer->nodesRemoved(observedParent(owner), row, row);
}

void Catalogue::removeChildren(CatalogueNode* node)
{
    CatalogueNode* owner = rootFor(node);
    if (owner->m_children.empty())
        return;
    const auto last = static_cast<int>(owner->m_children.size()) - 1;
    std::size_t removed = 0;
    for (const auto& child : owner->m_children)
        removed += subtreeSize(*child);
    const bool notify = m_observer && m_resetDepth == 0;
    if (notify)
        m_observer->nodesAboutToBeRemoved(observedParent(owner), 0, last);
    m_nodeCount -= removed;
    owner->m_children.clear(); // the index goes with the children's block
    if (notify)
        m_observer->nodesRemoved(observedParent(owner), 0, last);
}

void Catalogue::clear()
{
    ResetScope reset(*this);
    m_root->m_children.clear();
    m_nodeCount = 0;
}

void Catalogue::beginReset()
{
    if (m_resetDepth++ == 0 && m_observer)
        m_observer->aboutToBeReset();
}

void Catalogue::endReset()
{
    if (--m_resetDepth == 0 && m_observer)
        m_observer->resetDone();
}

void Catalogue::forEachDepthFirst(const std::function<void(const CatalogueNode&, int level)>& visit) const
{
    // (parent, next child row) pairs of the nodes on the current path.
    std::vector<std::pair<const CatalogueNode*, std::size_t>> path {{m_root.get(), 0}};
    while (!path.empty()) {
        auto& [parent, next] = path.back();
        if (next == parent->childCount()) {
            path.pop_back();
            continue;
        }
        const CatalogueNode* node = parent->child(next++);
        visit(*node, static_cast<int>(path.size()) - 1);
        if (node->hasChildren())
            path.emplace_back(node, 0);
    }
}

void Catalogue::forEachParent(const std::function<void(CatalogueNode* parent)>& visit)
{
    if (m_root->hasChildren())
        visit(nullptr);
    std::vector<CatalogueNode*> pending;
    for (auto& child : m_root->m_children)
        pending.push_back(child.get());
    while (!pending.empty()) {
        CatalogueNode* node = pending.back();
        pending.pop_back();
        if (!node->hasChildren())
            continue;
        visit(node);
        for (auto& child : node->m_children)
            pending.push_back(child.get());
    }
}

void Catalogue::invalidateIndex(CatalogueNode* parent)
{
    if (parent)
        parent->m_children.dropIndex();
}

void Catalogue::renumber(CatalogueNode* parent, std::size_t from)
{
    auto& children = parent->m_children;
    for (std::size_t i = from; i < children.size(); ++i)
        children[i]->m_row = static_cast<std::uint32_t>(i);
}

} // namespace vellora
