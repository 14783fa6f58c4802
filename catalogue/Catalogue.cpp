// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/Catalogue.h"

#include "CaseFold.h"
#include "ChildIndex.h"
#include "NodeLinks.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/CatalogueHistory.h"
#include "catalogue/CatalogueObserver.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace vellora {

namespace {

// A short list that has been searched keeps a fingerprint byte per child, which a lookup scans in the cache line
// of the list's counts, touching only the children whose byte matches: even with one child that spares a look at
// a node that lies anywhere in memory. A long list keeps a hash table.
constexpr std::size_t kTableFrom = 64;
static_assert(kTableFrom >= ChildList::kTableFromCapacity);

unsigned char fingerprintOf(std::uint64_t foldedHash)
{
    return static_cast<unsigned char>(foldedHash >> 56);
}

std::function<bool()>& allocationFailureHook()
{
    static std::function<bool()> hook;
    return hook;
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
    while (const CatalogueNode* above = node->owner())
        node = above;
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
    s_failureSeamSet = static_cast<bool>(allocationFailureHook());
}

bool Catalogue::askFailureSeam()
{
    const auto& hook = allocationFailureHook();
    return hook && hook();
}

CatalogueNode* Catalogue::appendNode(CatalogueNode* parent, std::string_view text)
{
    return append(parent, text, nullptr, nullptr);
}

CatalogueNode* Catalogue::appendBook(CatalogueNode* parent, std::string_view text, std::string_view path)
{
    return append(parent, text, &path, nullptr);
}

CatalogueNode* Catalogue::append(
    CatalogueNode* parent, std::string_view text, const std::string_view* path, const std::uint64_t* hash)
{
    CatalogueHistory* history = recordingHistory(true);
    CatalogueNode* owner = rootFor(parent);
    const auto row = static_cast<int>(owner->m_children.size());
    std::unique_ptr<CatalogueNode> node;
    try {
        if (nodeCreationFails())
            throw std::bad_alloc();
        node.reset(owner == m_root.get() ? new (CatalogueNode::TopLevelPlace {}) CatalogueNode : new CatalogueNode);
        if (path) {
            node->m_text.assign(text, *path);
            m_mayHavePaths = true;
        } else {
            node->m_text.assign(text);
        }
        // Room for the new child is made before it is linked in, so that a failure leaves the tree as it was;
        // growth stays geometric. Most lists stay short (a group of one or two books), so they start at one.
        auto& children = owner->m_children;
        if (children.size() == children.capacity())
            children.reserve(children.capacity() == 0 ? 1 : children.capacity() * 2);
    } catch (const std::bad_alloc&) {
        throw CatalogueError("Unable to insert an item");
    }
    node->setOwner(owner);
    node->m_row = static_cast<std::uint32_t>(row);

    const bool notify = notifying();
    if (notify)
        m_observer->nodesAboutToBeInserted(observedParent(owner), row, row);
    CatalogueNode* raw = node.get();
    owner->m_children.pushBack(std::move(node));
    ++m_nodeCount;
    ChildList& children = owner->m_children;
    if (ChildIndex* index = children.index()) {
        try {
            const std::uint32_t slotHash = ChildIndex::hashOf(hash ? *hash : foldedHash(text));
            children.setIndex(ChildIndex::add(index, *owner, static_cast<std::uint32_t>(row), slotHash));
        } catch (const std::bad_alloc&) {
            // An index that missed a child would mislead later lookups; without one they scan.
            children.dropIndex();
        }
    } else if (children.hasFingerprints()) {
        children.fingerprints()[row] = fingerprintOf(hash ? *hash : foldedHash(text));
    }
    if (history)
        history->recordAppended(owner);
    if (notify)
        m_observer->nodesInserted(observedParent(owner), row, row);
    return raw;
}

CatalogueNode* Catalogue::findChild(CatalogueNode* parent, std::string_view text)
{
    return findChild(parent, FoldedText {text, foldedHash(text)});
}

CatalogueNode* Catalogue::findChild(CatalogueNode* parent, const FoldedText& folded)
{
    const std::string_view text = folded.text;
    CatalogueNode* owner = rootFor(parent);
    ChildList& children = owner->m_children;
    const std::size_t count = children.size();
    // A list that has grown long since its fingerprints were made gets its table now.
    if (count == 0 || children.index() || (children.hasFingerprints() && count < kTableFrom))
        return findIn(*owner, text, folded.hash);
    try {
        children.makeLookupRoom();
        if (count >= kTableFrom) {
            ChildIndex* index = ChildIndex::make(*owner);
            children.dropIndex();
            children.setIndex(index);
        } else {
            unsigned char* bytes = children.fingerprints();
            for (std::size_t row = 0; row < children.size(); ++row)
                bytes[row] = fingerprintOf(foldedHash(children[row]->text()));
            children.markFingerprinted();
        }
    } catch (const std::bad_alloc&) {
        // Without room for a table a scan still finds the same child, only slower.
    }
    return findIn(*owner, text, folded.hash);
}

CatalogueNode* Catalogue::findChild(const CatalogueNode* parent, std::string_view text) const
{
    return findIn(*constRootFor(parent), text, foldedHash(text));
}

CatalogueNode* Catalogue::findIn(const CatalogueNode& owner, std::string_view text, std::uint64_t hash)
{
    const ChildList& children = owner.m_children;
    if (const ChildIndex* index = children.index()) {
        return index->find(text, ChildIndex::hashOf(hash));
    }
    const std::size_t count = children.size();
    if (children.hasFingerprints()) {
#if defined(__GNUC__)
        // A lookup that finds nothing is mostly followed by an append to this list: its slot is fetched meanwhile.
        __builtin_prefetch(children.begin() + count, 1);
#endif
        const unsigned char wanted = fingerprintOf(hash);
        const unsigned char* bytes = children.fingerprints();
        for (std::size_t row = 0; row < count; ++row) {
            if (bytes[row] == wanted && foldedEquals(children[row]->text(), text))
                return children[row].get();
        }
        return nullptr;
    }
    for (std::size_t row = 0; row < count; ++row) {
        if (foldedEquals(children[row]->text(), text))
            return children[row].get();
    }
    return nullptr;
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
    invalidateIndex(node->owner());
    if (notifying())
        m_observer->textChanged(node);
}

void Catalogue::setPath(CatalogueNode* node, std::string_view path)
{
    CatalogueHistory* history = recordingHistory();
    // Copied before anything changes; once the path is set, keeping it cannot fail.
    std::optional<std::string> before;
    if (history && node->hasPath())
        before.emplace(node->path().str());
    node->m_text.setPath(path);
    m_mayHavePaths = true;
    if (history)
        history->recordPathSet(node, std::move(before));
    if (notifying())
        m_observer->pathChanged(node);
}

void Catalogue::assignPath(CatalogueNode* node, const std::optional<std::string>& path)
{
    try {
        if (path) {
            node->m_text.setPath(*path);
            m_mayHavePaths = true;
        } else {
            node->m_text.clearPath();
        }
    } catch (const std::bad_alloc&) {
        throw CatalogueError("Unable to insert an item");
    }
    if (notifying())
        m_observer->pathChanged(node);
}

void Catalogue::movePath(CatalogueNode* from, CatalogueNode* to)
{
    if (from == to)
        return;
    CatalogueHistory* history = recordingHistory();
    std::optional<std::string> displaced;
    if (history && to->hasPath())
        displaced.emplace(to->path().str());
    // The copy into to's storage is the only step that can fail, and it comes before anything has changed.
    try {
        if (from->hasPath()) {
            to->m_text.setPath(from->path());
            m_mayHavePaths = true;
        } else {
            to->m_text.clearPath();
        }
    } catch (const std::bad_alloc&) {
        throw CatalogueError("Unable to insert an item");
    }
    from->m_text.clearPath();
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
    keepOrderForUndo(*this, parent);
    LayoutScope change(*this, LayoutChange {false, observedParent(owner)});
    placeInOrder(owner, order.data());
}

void Catalogue::checkOrder(const CatalogueNode* owner, const std::vector<CatalogueNode*>& order) const
{
    const auto& children = owner->m_children;
    if (order.size() != children.size())
        throw std::invalid_argument("reorderChildren: the order must hold every child once");
    std::vector<bool> seen(children.size(), false);
    for (CatalogueNode* node : order) {
        if (!node || node->owner() != owner || seen[node->m_row])
            throw std::invalid_argument("reorderChildren: the order must hold every child once");
        seen[node->m_row] = true;
    }
}

void keepOrderForUndo(Catalogue& tree, CatalogueNode* parent)
{
    tree.keepOrder(tree.rootFor(parent));
}

void Catalogue::keepOrder(CatalogueNode* owner)
{
    // Kept before the children move (nothing of it can fail after): should the reorder not happen, the order an
    // undo restores is the one they still have.
    if (CatalogueHistory* history = recordingHistory())
        history->recordReordered(owner, owner->m_children);
}

void Catalogue::placeInOrder(CatalogueNode* owner, CatalogueNode* const* order) noexcept
{
    // The list already owns exactly these nodes, so it takes them in the new order over the old without a node
    // being let go: each slot's old pointer is somewhere in order too.
    auto& children = owner->m_children;
    const std::size_t count = children.size();
    ChildList::Owned* slots = children.begin();
    for (std::size_t i = 0; i < count; ++i) {
#if defined(__GNUC__)
        // The nodes lie anywhere in memory; their rows are written a few steps ahead of the wait for them.
        if (i + 8 < count)
            __builtin_prefetch(order[i + 8], 1);
#endif
        static_cast<void>(slots[i].release());
        slots[i].reset(order[i]);
        order[i]->m_row = static_cast<std::uint32_t>(i);
    }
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
    CatalogueNode* owner = node->owner();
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
    node->setOwner(nullptr);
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
        children.reserve(children.capacity() == 0 ? 1 : children.capacity() * 2);
    const bool notify = notifying();
    const auto shownRow = static_cast<int>(row);
    if (notify)
        m_observer->nodesAboutToBeInserted(observedParent(owner), shownRow, shownRow);
    node->setOwner(owner);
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
        child->setOwner(nullptr);
    return children;
}

void Catalogue::attachChildren(CatalogueNode* owner, ChildList children, std::size_t count, bool asReset)
{
    if (!owner->m_children.empty())
        throw std::logic_error("attachChildren: the node has children");
    for (auto& child : children)
        child->setOwner(owner);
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
