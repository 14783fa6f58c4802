#include "catalogue/Catalogue.h"

#include "CaseFold.h"
#include "ChildIndex.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/CatalogueHistory.h"
#include "catalogue/CatalogueObserver.h"

#include <algorithm>
#include <cstring>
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

Catalogue::~Catalogue()
{
    if (m_history)
        m_history->m_tree = nullptr;
}

bool Catalogue::contains(const CatalogueNode* node) const
{
    if (!node)
        return false;
    while (node->m_parent)
        node = node->m_parent;
    return node == m_root.get();
}

CatalogueHistory* Catalogue::recordingHistory(bool forAppend)
{
    if (!m_history)
        return nullptr;
    if (!m_history->isRecording()) {
        m_history->forget();
        return nullptr;
    }
    m_history->makeRoom(forAppend);
    return m_history;
}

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
    CatalogueHistory* history = recordingHistory(true);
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

    const bool notify = notifying();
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
    if (history)
        history->recordAppended(owner);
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
    // Kept before the text changes: should the change fail, an undo puts back the text the node still has.
    if (CatalogueHistory* history = recordingHistory())
        history->recordTextSet(node, std::string(node->text()));
    assignText(node, text);
}

void Catalogue::assignText(CatalogueNode* node, std::string_view text)
{
    node->m_text.assign(text);
    invalidateIndex(node->m_parent);
    if (notifying())
        m_observer->textChanged(node);
}

void Catalogue::setPath(CatalogueNode* node, std::string_view path)
{
    CatalogueHistory* history = recordingHistory();
    const auto length = static_cast<std::uint32_t>(path.size());
    std::unique_ptr<char[]> block(new char[sizeof length + path.size()]);
    std::memcpy(block.get(), &length, sizeof length);
    std::memcpy(block.get() + sizeof length, path.data(), path.size());
    swapPath(node, block);
    if (history)
        history->recordPathSet(node, std::move(block));
}

void Catalogue::swapPath(CatalogueNode* node, std::unique_ptr<char[]>& path)
{
    node->m_path.swap(path);
    if (notifying())
        m_observer->pathChanged(node);
}

void Catalogue::movePath(CatalogueNode* from, CatalogueNode* to)
{
    if (from == to)
        return;
    CatalogueHistory* history = recordingHistory();
    std::unique_ptr<char[]> displaced = std::move(to->m_path);
    to->m_path = std::move(from->m_path);
    if (history)
        history->recordPathMoved(from, to, std::move(displaced));
    if (notifying()) {
        m_observer->pathChanged(from);
        m_observer->pathChanged(to);
    }
}

void Catalogue::reorderChildren(CatalogueNode* parent, std::vector<CatalogueNode*> order)
{
    CatalogueNode* owner = rootFor(parent);
    checkOrder(owner, order);
    if (CatalogueHistory* history = recordingHistory())
        history->recordReordered(owner, owner->m_children);
    reorder(owner, order);
}

void Catalogue::checkOrder(const CatalogueNode* owner, const std::vector<CatalogueNode*>& order) const
{
    const auto& children = owner->m_children;
    if (order.size() != children.size())
        throw std::invalid_argument("reorderChildren: the order must hold every child once");
    std::vector<bool> seen(children.size(), false);
    for (CatalogueNode* node : order) {
        if (!node || node->m_parent != owner || seen[node->m_row])
            throw std::invalid_argument("reorderChildren: the order must hold every child once");
        seen[node->m_row] = true;
    }
}

void Catalogue::reorder(CatalogueNode* owner, const std::vector<CatalogueNode*>& order)
{
    auto& children = owner->m_children;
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
    if (notifying())
        m_observer->layoutAboutToBeChanged(m_layoutChange);
}

void Catalogue::endLayoutChange()
{
    if (--m_layoutDepth == 0 && notifying())
        m_observer->layoutChanged(m_layoutChange);
}

void Catalogue::removeNode(CatalogueNode* node)
{
    // Counted first: it allocates, and once observers have heard "about to" the removal must go through.
    const std::size_t removed = subtreeSize(*node);
    CatalogueHistory* history = recordingHistory();
    CatalogueNode* owner = node->m_parent;
    const std::size_t row = node->m_row;
    std::unique_ptr<CatalogueNode> detached = detachNode(owner, row, removed);
    if (history)
        history->recordDetached(owner, row, std::move(detached), removed);
    // Otherwise the subtree goes here, once observers have heard of the removal.
}

std::unique_ptr<CatalogueNode> Catalogue::detachNode(CatalogueNode* owner, std::size_t row, std::size_t count)
{
    const bool notify = notifying();
    const auto shownRow = static_cast<int>(row);
    if (notify)
        m_observer->nodesAboutToBeRemoved(observedParent(owner), shownRow, shownRow);
    m_nodeCount -= count;
    std::unique_ptr<CatalogueNode> node = owner->m_children.take(row);
    node->m_parent = nullptr;
    renumber(owner, row);
    invalidateIndex(owner);
    if (notify)
        m_observer->nodesRemoved(observedParent(owner), shownRow, shownRow);
    return node;
}

void Catalogue::attachNode(
    CatalogueNode* owner, std::size_t row, std::unique_ptr<CatalogueNode> node, std::size_t count)
{
    auto& children = owner->m_children;
    if (children.size() == children.capacity())
        children.reserve(std::max<std::size_t>(4, children.capacity() * 2));
    const bool notify = notifying();
    const auto shownRow = static_cast<int>(row);
    if (notify)
        m_observer->nodesAboutToBeInserted(observedParent(owner), shownRow, shownRow);
    node->m_parent = owner;
    children.insert(row, std::move(node));
    m_nodeCount += count;
    renumber(owner, row);
    invalidateIndex(owner);
    if (notify)
        m_observer->nodesInserted(observedParent(owner), shownRow, shownRow);
}

void Catalogue::removeChildren(CatalogueNode* node)
{
    CatalogueNode* owner = rootFor(node);
    if (owner->m_children.empty())
        return;
    CatalogueHistory* history = recordingHistory();
    std::size_t removed = 0;
    for (const auto& child : owner->m_children)
        removed += subtreeSize(*child);
    ChildList children = detachChildren(owner, removed, false);
    if (history)
        history->recordChildrenDetached(owner, std::move(children), removed, false);
}

void Catalogue::clear()
{
    CatalogueHistory* history = recordingHistory();
    const std::size_t removed = m_nodeCount;
    ChildList children = detachChildren(m_root.get(), removed, true);
    if (history)
        history->recordChildrenDetached(m_root.get(), std::move(children), removed, true);
}

ChildList Catalogue::detachChildren(CatalogueNode* owner, std::size_t count, bool asReset)
{
    ChildList children;
    if (asReset) {
        ResetScope reset(*this);
        children.swap(owner->m_children);
        m_nodeCount -= count;
    } else {
        const bool notify = notifying() && !owner->m_children.empty();
        const auto last = static_cast<int>(owner->m_children.size()) - 1;
        if (notify)
            m_observer->nodesAboutToBeRemoved(observedParent(owner), 0, last);
        children.swap(owner->m_children);
        m_nodeCount -= count;
        if (notify)
            m_observer->nodesRemoved(observedParent(owner), 0, last);
    }
    children.dropIndex();
    for (auto& child : children)
        child->m_parent = nullptr;
    return children;
}

void Catalogue::attachChildren(CatalogueNode* owner, ChildList children, std::size_t count, bool asReset)
{
    if (!owner->m_children.empty())
        throw std::logic_error("attachChildren: the node has children");
    for (auto& child : children)
        child->m_parent = owner;
    if (asReset) {
        ResetScope reset(*this);
        owner->m_children.swap(children);
        m_nodeCount += count;
    } else {
        const bool notify = notifying() && !children.empty();
        const auto last = static_cast<int>(children.size()) - 1;
        if (notify)
            m_observer->nodesAboutToBeInserted(observedParent(owner), 0, last);
        owner->m_children.swap(children);
        m_nodeCount += count;
        if (notify)
            m_observer->nodesInserted(observedParent(owner), 0, last);
    }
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
