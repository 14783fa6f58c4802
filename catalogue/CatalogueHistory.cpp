// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/CatalogueHistory.h"

#include "catalogue/Catalogue.h"
#include "catalogue/ChildList.h"
#include "catalogue/MemoryUse.h"

#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vellora {

namespace {

// Each record says what undoes one change of the tree, and applying it records what redoes it. The bulky parts are
// kept behind a pointer, so that the commonest record (an append of an import) stays small.

// Nodes appended at the end of these owners, in this order. An import makes long runs of them.
struct Appended
{
    // The owner alone is enough: when the record is undone, the appended node is again the owner's
    // last child.
    std::vector<CatalogueNode*> owners;
};
// Appended nodes taken back, each from the end of its owner, in the order they were taken.
struct Unappended
{
    std::vector<std::pair<CatalogueNode*, std::unique_ptr<CatalogueNode>>> nodes;
};
// A node with its subtree, removed from owner's children at row.
struct Detached
{
    CatalogueNode* owner;
    std::size_t row;
    std::unique_ptr<CatalogueNode> node;
    std::size_t count;
};
// A node put back at owner's row.
struct Attached
{
    CatalogueNode* owner;
    std::size_t row;
    std::size_t count;
};
// All of owner's children (the top level's: Remove all), removed as one.
struct ChildrenDetached
{
    CatalogueNode* owner;
    ChildList children;
    std::size_t count;
    bool asReset;
};
// Holds no list, because taking it back detaches whatever children owner has at that moment.
struct ChildrenAttached
{
    CatalogueNode* owner;
    std::size_t count;
    bool asReset;
};
// The text node had before.
struct TextSet
{
    CatalogueNode* node;
    std::unique_ptr<std::string> text;
};
// The path node had before (none: no path).
struct PathSet
{
    CatalogueNode* node;
    std::optional<std::string> path;
};
// from's path moved to to, which had displaced before.
struct PathMoved
{
    CatalogueNode* from;
    CatalogueNode* to;
    // The path to had before the move; none if it had no path.
    std::optional<std::string> displaced;
};
// The same move taken back: from has its path again.
struct PathMovedBack
{
    // No path is stored: at this point both nodes carry their own again, and apply reads them
    // there.
    CatalogueNode* from;
    CatalogueNode* to;
};
// The orders the children of these owners had before: owners[i]'s children are nodes[ends[i-1], ends[i]).
// A sort of the whole tree makes one such record.
struct Orders
{
    std::vector<CatalogueNode*> owners;
    std::vector<std::size_t> ends;
    std::vector<CatalogueNode*> nodes;
};
// Its own reverse: applying one yields another that holds the orders just replaced.
struct Reordered
{
    std::unique_ptr<Orders> orders;
};

std::optional<std::string> pathOf(const CatalogueNode& node)
{
    return node.hasPath() ? std::optional<std::string>(node.path().str()) : std::nullopt;
}

// A string's own block, where it has one beyond the small text kept in place.
std::size_t heapBytes(const std::string& text)
{
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

std::size_t heapBytes(const std::optional<std::string>& path)
{
    return path ? heapBytes(*path) : 0;
}

// The bytes a record keeps beyond itself: the vectors it holds and the nodes it keeps out of the tree.
struct KeptBytes
{
    std::size_t operator()(const Appended& r) const { return r.owners.capacity() * sizeof(CatalogueNode*); }
    std::size_t operator()(const Unappended& r) const
    {
        std::size_t bytes = r.nodes.capacity() * sizeof(r.nodes[0]);
        for (const auto& [owner, node] : r.nodes)
            bytes += subtreeBytes(*node);
        return bytes;
    }
    std::size_t operator()(const Detached& r) const { return subtreeBytes(*r.node); }
    std::size_t operator()(const Attached&) const { return 0; }
    std::size_t operator()(const ChildrenDetached& r) const
    {
        std::size_t bytes = r.children.blockBytes();
        for (const auto& child : r.children)
            bytes += subtreeBytes(*child);
        return bytes;
    }
    std::size_t operator()(const ChildrenAttached&) const { return 0; }
    std::size_t operator()(const TextSet& r) const { return sizeof(std::string) + heapBytes(*r.text); }
    std::size_t operator()(const PathSet& r) const { return heapBytes(r.path); }
    std::size_t operator()(const PathMoved& r) const { return heapBytes(r.displaced); }
    std::size_t operator()(const PathMovedBack&) const { return 0; }
    std::size_t operator()(const Reordered& r) const
    {
        const Orders& o = *r.orders;
        return sizeof(Orders) + (o.owners.capacity() + o.nodes.capacity()) * sizeof(CatalogueNode*)
            + o.ends.capacity() * sizeof(std::size_t);
    }
};

// Below this a step that goes is not worth a walk of the allocator's free lists.
constexpr std::size_t kTrimAfter = std::size_t(1) << 20;

} // namespace

struct CatalogueHistory::Record
{
    // A new kind needs its reverse here and a branch in apply. TextSet, PathSet and Reordered
    // reverse into their own kind, the others come in pairs.
    std::variant<Appended, Unappended, Detached, Attached, ChildrenDetached, ChildrenAttached, TextSet, PathSet,
        PathMoved, PathMovedBack, Reordered>
        change;
};

std::size_t CatalogueHistory::Step::measure() const
{
    std::size_t bytes = records.capacity() * sizeof(Record);
    for (const Record& record : records)
        bytes += std::visit(KeptBytes {}, record.change);
    return bytes;
}

// Defined here because Record, which the step's list holds, is complete only from this point on.
CatalogueHistory::Step::Step() = default;
CatalogueHistory::Step::Step(Step&&) noexcept = default;
CatalogueHistory::Step& CatalogueHistory::Step::operator=(Step&&) noexcept = default;
CatalogueHistory::Step::~Step() = default;

CatalogueHistory::CatalogueHistory(Catalogue& tree, std::size_t depth, std::size_t memoryBound)
    : m_tree(&tree)
    , m_depth(depth > 0 ? depth : 1)
    , m_memoryBound(memoryBound)
{
    if (tree.m_history)
        throw std::logic_error("a catalogue has one history");
    tree.m_history = this;
}

CatalogueHistory::~CatalogueHistory()
{
    if (m_tree)
        m_tree->m_history = nullptr;
}

// Calls may nest: only the one that raises m_openChanges from 0 sets the note, and the notes of
// inner calls are dropped. With three calls open, the step is closed by the third endChange.
void CatalogueHistory::beginChange(std::unique_ptr<ChangeNote> note)
{
    if (m_applying)
        throw std::logic_error("a change cannot begin while an undo or redo is under way");
    if (m_openChanges++ == 0)
        m_current.note = std::move(note);
}

void CatalogueHistory::endChange()
{
    if (m_openChanges == 0)
        throw std::logic_error("endChange without beginChange");
    if (--m_openChanges > 0)
        return;
    // Emptied before the step is kept, so the next change starts with no records and no note. A
    // change that recorded nothing leaves no step behind, and its note goes with it.
    Step step = std::exchange(m_current, Step());
    if (!step.records.empty())
        keep(std::move(step), m_undo);
}

void CatalogueHistory::keep(Step step, std::deque<Step>& stack)
{
    step.bytes = step.measure();
    const std::size_t bytes = step.bytes;
    try {
        stack.push_back(std::move(step));
    } catch (const std::bad_alloc&) {
        // Without this step the others no longer lead back from the tree as it is.
        forget();
        return;
    }
    m_bytes += bytes;
    std::size_t dropped = 0;
    while (stack.size() > m_depth)
        dropped += take(stack, true).bytes;
    // The step just kept is stack's last; it stays, also when it alone is beyond the bound.
    while (m_bytes > m_memoryBound && m_undo.size() + m_redo.size() > 1) {
        const bool olderToUndo = &stack == &m_undo ? m_undo.size() > 1 : !m_undo.empty();
        dropped += take(olderToUndo ? m_undo : m_redo, true).bytes;
    }
    released(dropped);
}

CatalogueHistory::Step CatalogueHistory::take(std::deque<Step>& stack, bool oldest)
{
    Step step = std::move(oldest ? stack.front() : stack.back());
    if (oldest)
        stack.pop_front();
    else
        stack.pop_back();
    m_bytes -= step.bytes;
    return step;
}

void CatalogueHistory::clear(std::deque<Step>& stack)
{
    std::size_t bytes = 0;
    for (const Step& step : stack)
        bytes += step.bytes;
    stack.clear();
    m_bytes -= bytes;
    released(bytes);
}

void CatalogueHistory::released(std::size_t bytes)
{
#ifdef __GLIBC__
    // glibc keeps the pages of freed blocks below its heap's top, and a freed mapping raises its threshold for
    // the next ones: a sort's old orders, undone and made again, would otherwise keep the window grown for good.
    if (bytes >= kTrimAfter)
        ::malloc_trim(0);
#else
    (void)bytes;
#endif
}

void CatalogueHistory::forget()
{
    clear(m_undo);
    clear(m_redo);
    m_current.records.clear();
}

// Reserves beforehand, so that the next record, or the next owner in a run of appends, goes in
// without the lists having to grow. The record list goes from 0 to 16, 32, 64 and so on.
void CatalogueHistory::makeRoom(bool forAppend)
{
    auto& records = m_current.records;
    // Grown geometrically: reserving one more each time would copy the records at every change.
    if (records.size() == records.capacity())
        records.reserve(records.empty() ? 16 : records.capacity() * 2);
    if (!forAppend)
        return;
    // An append joins the run before it, or starts one in the list kept ready here.
    auto* appended = records.empty() ? nullptr : std::get_if<Appended>(&records.back().change);
    if (appended && appended->owners.size() == appended->owners.capacity())
        appended->owners.reserve(appended->owners.capacity() * 2);
    if (!appended && m_spareOwners.capacity() == 0)
        m_spareOwners.reserve(16);
}

void CatalogueHistory::changedByUser()
{
    if (!m_applying)
        clear(m_redo);
}

// Consecutive appends share one record; a record of another kind in between ends the run. An
// import of 1000 nodes in a row thus takes one record with 1000 owners.
void CatalogueHistory::recordAppended(CatalogueNode* owner)
{
    changedByUser();
    auto& records = m_current.records;
    if (!records.empty())
        if (auto* appended = std::get_if<Appended>(&records.back().change)) {
            appended->owners.push_back(owner);
            return;
        }
    // Takes over the list that makeRoom reserved and leaves an empty one, which makeRoom fills
    // again when the next run starts.
    Appended appended {std::exchange(m_spareOwners, {})};
    appended.owners.push_back(owner);
    records.push_back({std::move(appended)});
}

void CatalogueHistory::recordDetached(
    CatalogueNode* owner, std::size_t row, std::unique_ptr<CatalogueNode> node, std::size_t count)
{
    changedByUser();
    m_current.records.push_back({Detached {owner, row, std::move(node), count}});
}

void CatalogueHistory::recordChildrenDetached(CatalogueNode* owner, ChildList children, std::size_t count, bool asReset)
{
    // Nothing was removed, so there is nothing to undo and the redo steps stay valid.
    if (children.empty())
        return;
    changedByUser();
    m_current.records.push_back({ChildrenDetached {owner, std::move(children), count, asReset}});
}

void CatalogueHistory::recordTextSet(CatalogueNode* node, std::string before)
{
    changedByUser();
    m_current.records.push_back({TextSet {node, std::make_unique<std::string>(std::move(before))}});
}

void CatalogueHistory::recordPathSet(CatalogueNode* node, std::optional<std::string> before)
{
    changedByUser();
    m_current.records.push_back({PathSet {node, std::move(before)}});
}

void CatalogueHistory::recordPathMoved(CatalogueNode* from, CatalogueNode* to, std::optional<std::string> displaced)
{
    changedByUser();
    m_current.records.push_back({PathMoved {from, to, std::move(displaced)}});
}

// Neighbouring reorders of one step share a single record. An owner with 3 children followed by
// one with 2 gives ends {3, 5}, so the second owner's children are nodes 3 and 4. The same owner
// may occur twice, since apply walks the owners backwards.
void CatalogueHistory::recordReordered(CatalogueNode* owner, const ChildList& before)
{
    auto& records = m_current.records;
    Reordered* reordered = records.empty() ? nullptr : std::get_if<Reordered>(&records.back().change);
    if (!reordered) {
        records.push_back({Reordered {std::make_unique<Orders>()}});
        reordered = &std::get<Reordered>(records.back().change);
    }
    Orders& orders = *reordered->orders;
    orders.owners.push_back(owner);
    for (const auto& child : before)
        orders.nodes.push_back(child.get());
    orders.ends.push_back(orders.nodes.size());
    changedByUser();
}

bool CatalogueHistory::undo(std::unique_ptr<ChangeNote> note)
{
    return takeBack(m_undo, m_redo, std::move(note));
}

bool CatalogueHistory::redo(std::unique_ptr<ChangeNote> note)
{
    return takeBack(m_redo, m_undo, std::move(note));
}

bool CatalogueHistory::takeBack(std::deque<Step>& from, std::deque<Step>& to, std::unique_ptr<ChangeNote> note)
{
    if (from.empty() || isRecording() || !m_tree)
        return false;
    Step step = take(from, false);
    m_current = Step();
    m_current.note = std::move(note);
    m_applying = true;
    try {
        apply(step);
    } catch (...) {
        // Part of the step is undone and part is not: neither stack leads anywhere now.
        m_applying = false;
        m_current = Step();
        forget();
        throw;
    }
    m_applying = false;
    m_applied = std::move(step.note);
    keep(std::exchange(m_current, Step()), to);
    // What the step kept is in the tree again or freed now, its records with it.
    const std::size_t bytes = step.bytes;
    step = Step();
    released(bytes);
    return true;
}

// Goes from the last record to the first, because each row is valid only for the tree as the
// earlier records left it. With a, b, c, d, removing row 2 twice takes c, then d; undo puts d back
// at 2, then c at 2, which restores the order. The reverse records come out in the opposite order,
// so the next pass again runs the right way.
void CatalogueHistory::apply(Step& step)
{
    Catalogue& tree = *m_tree;
    auto& undone = m_current.records;
    // Each branch adds one reverse record, so this is room enough, and the list need not grow
    // after the tree has already been changed.
    undone.reserve(step.records.size());
    for (auto record = step.records.rbegin(); record != step.records.rend(); ++record) {
        std::visit(
            [&](auto& change) {
                using Kind = std::decay_t<decltype(change)>;
                if constexpr (std::is_same_v<Kind, Appended>) {
                    Unappended taken;
                    taken.nodes.reserve(change.owners.size());
                    for (auto owner = change.owners.rbegin(); owner != change.owners.rend(); ++owner) {
                        const std::size_t count = (*owner)->childCount();
                        // Checked before detaching, since a missing child or one with children of
                        // its own means the tree is not as the record left it. The throw makes
                        // takeBack drop the whole history.
                        if (count == 0 || (*owner)->child(count - 1)->hasChildren())
                            throw std::logic_error("history: an appended node is not where it went");
                        // Taken back last first, so each is a leaf again by now.
                        taken.nodes.emplace_back(*owner, tree.detachNode(*owner, count - 1, 1));
                    }
                    undone.push_back({std::move(taken)});
                } else if constexpr (std::is_same_v<Kind, Unappended>) {
                    Appended appended;
                    appended.owners.reserve(change.nodes.size());
                    // The nodes were stored last first, so walking backwards restores the original
                    // order, and a parent is back in the tree before its children are added.
                    for (auto node = change.nodes.rbegin(); node != change.nodes.rend(); ++node) {
                        CatalogueNode* owner = node->first;
                        tree.attachNode(owner, owner->childCount(), std::move(node->second), 1);
                        appended.owners.push_back(owner);
                    }
                    undone.push_back({std::move(appended)});
                } else if constexpr (std::is_same_v<Kind, Detached>) {
                    tree.attachNode(change.owner, change.row, std::move(change.node), change.count);
                    undone.push_back({Attached {change.owner, change.row, change.count}});
                } else if constexpr (std::is_same_v<Kind, Attached>) {
                    undone.push_back({Detached {change.owner, change.row,
                        tree.detachNode(change.owner, change.row, change.count), change.count}});
                } else if constexpr (std::is_same_v<Kind, ChildrenDetached>) {
                    tree.attachChildren(change.owner, std::move(change.children), change.count, change.asReset);
                    undone.push_back({ChildrenAttached {change.owner, change.count, change.asReset}});
                } else if constexpr (std::is_same_v<Kind, ChildrenAttached>) {
                    undone.push_back({ChildrenDetached {change.owner,
                        tree.detachChildren(change.owner, change.count, change.asReset), change.count,
                        change.asReset}});
                } else if constexpr (std::is_same_v<Kind, TextSet>) {
                    // Copied before assignText replaces it, as the reverse record needs the
                    // present text.
                    auto after = std::make_unique<std::string>(change.node->text());
                    tree.assignText(change.node, *change.text);
                    undone.push_back({TextSet {change.node, std::move(after)}});
                } else if constexpr (std::is_same_v<Kind, PathSet>) {
                    std::optional<std::string> after = pathOf(*change.node);
                    tree.assignPath(change.node, change.path);
                    undone.push_back({PathSet {change.node, std::move(after)}});
                } else if constexpr (std::is_same_v<Kind, PathMoved>) {
                    // The order matters: to's path must be read for from before displaced
                    // overwrites it. If from had "a" and to had "b", the move left from with none
                    // and to with "a"; these two lines give "a" and "b" again.
                    tree.assignPath(change.from, pathOf(*change.to));
                    tree.assignPath(change.to, change.displaced);
                    undone.push_back({PathMovedBack {change.from, change.to}});
                } else if constexpr (std::is_same_v<Kind, PathMovedBack>) {
                    // Read before the next line overwrites it, so that a later undo can give it
                    // back to to.
                    std::optional<std::string> displaced = pathOf(*change.to);
                    tree.assignPath(change.to, pathOf(*change.from));
                    tree.assignPath(change.from, std::nullopt);
                    undone.push_back({PathMoved {change.from, change.to, std::move(displaced)}});
                } else if constexpr (std::is_same_v<Kind, Reordered>) {
                    const Orders& orders = *change.orders;
                    auto replaced = std::make_unique<Orders>();
                    replaced->owners.reserve(orders.owners.size());
                    replaced->ends.reserve(orders.ends.size());
                    replaced->nodes.reserve(orders.nodes.size());
                    // One layout change for the whole record, as the sort that made it reported one.
                    const LayoutChange layout = orders.owners.size() == 1
                        ? LayoutChange {false, tree.observedParent(orders.owners.front())}
                        : LayoutChange {};
                    Catalogue::LayoutScope scope(tree, layout);
                    std::vector<CatalogueNode*> order;
                    // Backwards, so that an owner recorded twice ends with its earliest order. The
                    // replaced orders are stored in this reversed sequence, which the next pass
                    // reverses again.
                    for (std::size_t i = orders.owners.size(); i-- > 0;) {
                        CatalogueNode* owner = orders.owners[i];
                        // With ends {3, 5}, i = 1 covers nodes 3 to 5 and i = 0 covers 0 to 3, the
                        // upper end excluded.
                        const std::size_t begin = i == 0 ? 0 : orders.ends[i - 1];
                        order.assign(orders.nodes.begin() + std::ptrdiff_t(begin),
                            orders.nodes.begin() + std::ptrdiff_t(orders.ends[i]));
                        tree.checkOrder(owner, order);
                        replaced->owners.push_back(owner);
                        // The present order has to be saved before placeInOrder changes it.
                        for (std::size_t row = 0; row < owner->childCount(); ++row)
                            replaced->nodes.push_back(owner->child(row));
                        replaced->ends.push_back(replaced->nodes.size());
                        tree.placeInOrder(owner, order.data());
                    }
                    undone.push_back({Reordered {std::move(replaced)}});
                }
            },
            record->change);
    }
}

} // namespace vellora
