// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/Sorting.h"

#include "NameKey.h"
#include "catalogue/Catalogue.h"
#include "catalogue/Comparisons.h"
#include "threads/ParallelWork.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellora {

// The one change a sort makes, on the tree's own thread once every order is known.
void applySortedOrder(Catalogue& tree, CatalogueNode* parent, CatalogueNode* const* order) noexcept
{
    tree.placeInOrder(tree.rootFor(parent), order);
}

namespace {

// Sorting is a pure function of the nodes' texts and paths, so the orders of all the levels are worked out first,
// on the pool's workers where there is much to do, and the tree is changed only afterwards, on the calling thread:
// an exception on the way (no room, no collator) leaves it as it was. Each level is sorted by itself.

// The children of one parent, at [first, first + count) of the sort's list of nodes.
struct Level
{
    CatalogueNode* parent;
    std::size_t first;
    std::size_t count;
};

// A node and the bytes it sorts by (a collation key, or the path or text itself). The first eight bytes, as a
// big-endian number with zeros after the end, decide most comparisons without a look at the bytes: where two
// prefixes differ, they differ as the byte strings do.
struct Record
{
    std::uint64_t prefix;
    const unsigned char* key;
    std::uint32_t length;
    std::uint32_t row; // the node's place before the sort: equal nodes keep their order
    CatalogueNode* node;
};

std::uint64_t prefixOf(const unsigned char* key, std::size_t length)
{
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = prefix << 8 | (i < length ? key[i] : 0);
    return prefix;
}

Record recordOf(CatalogueNode* node, std::string_view bytes)
{
    const auto* key = reinterpret_cast<const unsigned char*>(bytes.data());
    return {prefixOf(key, bytes.size()), key, static_cast<std::uint32_t>(bytes.size()),
        static_cast<std::uint32_t>(node->row()), node};
}

// Unsigned bytes, the shorter first on a common prefix.
int compareKeys(const Record& a, const Record& b)
{
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix ? -1 : 1;
    const std::size_t common = std::min(a.length, b.length);
    if (common > 8) {
        if (const int c = std::memcmp(a.key + 8, b.key + 8, common - 8))
            return c;
    }
    return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
}

bool byBytes(const Record& a, const Record& b)
{
    const int c = compareKeys(a, b);
    return c != 0 ? c < 0 : a.row < b.row;
}

// The name order over collation keys: where the keys tie, the fewer hyphen-like bytes, then the texts' bytes.
bool byName(const Record& a, const Record& b)
{
    if (const int c = compareKeys(a, b))
        return c < 0;
    const std::string_view textA = a.node->text();
    const std::string_view textB = b.node->text();
    const std::size_t hyphensA = hyphenLikeCount(textA);
    const std::size_t hyphensB = hyphenLikeCount(textB);
    if (hyphensA != hyphensB)
        return hyphensA < hyphensB;
    if (const int c = textA.compare(textB))
        return c < 0;
    return a.row < b.row;
}

// std::sort and std::stable_sort may run past the ends of the range when the comparison is not a strict weak
// order, which CompareByFileName is not on a mixed level. A bottom-up merge only ever indexes inside the runs it
// merges, so it ends within bounds whatever the comparison answers; it keeps equal nodes in their order.
void mergeSort(CatalogueNode** nodes, std::size_t n, NodeComparison compare)
{
    std::vector<CatalogueNode*> from(nodes, nodes + n);
    std::vector<CatalogueNode*> scratch(n);
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t i = lo;
            std::size_t j = mid;
            std::size_t k = lo;
            while (i < mid && j < hi)
                scratch[k++] = compare(*from[j], *from[i]) < 0 ? from[j++] : from[i++];
            while (i < mid)
                scratch[k++] = from[i++];
            while (j < hi)
                scratch[k++] = from[j++];
        }
        from.swap(scratch);
    }
    std::copy(from.begin(), from.end(), nodes);
}

// Sorts records and puts their nodes in that order.
template<typename Less> void sortRecords(Record* records, CatalogueNode** nodes, std::size_t count, Less less)
{
    std::sort(records, records + count, less);
    for (std::size_t i = 0; i < count; ++i)
        nodes[i] = records[i].node;
}

// Where every node of a level has a path, or none has, the file-name order is plain byte order of one string per
// node, a consistent order that a sort by records can use. Returns false for a mixed level.
bool sortUniformLevelByFileName(CatalogueNode** nodes, std::size_t count)
{
    const bool withPaths = nodes[0]->hasPath();
    const std::uint32_t folder = withPaths ? nodes[0]->path().folderId() : 0;
    std::vector<Record> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        CatalogueNode* node = nodes[i];
        if (node->hasPath() != withPaths)
            return false;
        if (!withPaths) {
            records.push_back(recordOf(node, node->text()));
            continue;
        }
        // Books of one folder are in the order of their names; books of several are left to the comparison.
        const NodePath path = node->path();
        if (path.folderId() != folder)
            return false;
        records.push_back(recordOf(node, path.name()));
    }
    sortRecords(records.data(), nodes, count, byBytes);
    return true;
}

// How many nodes one task takes: enough that a task outweighs handing it out, few enough to share a sort of a
// million nodes among many threads. A small sort is one task, done on the calling thread.
constexpr std::size_t kNodesPerTask = 8192;

// Tasks of whole levels, each of about kNodesPerTask nodes or one large level: [first, last) into levels.
std::vector<std::pair<std::size_t, std::size_t>> levelTasks(const std::vector<Level>& levels)
{
    std::vector<std::pair<std::size_t, std::size_t>> tasks;
    std::size_t start = 0;
    std::size_t nodes = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        nodes += levels[i].count;
        if (nodes >= kNodesPerTask) {
            tasks.emplace_back(start, i + 1);
            start = i + 1;
            nodes = 0;
        }
    }
    if (start < levels.size())
        tasks.emplace_back(start, levels.size());
    // The largest first, so that no large level is begun last while the other threads wait for it.
    std::stable_sort(tasks.begin(), tasks.end(), [&levels](const auto& a, const auto& b) {
        const auto size = [&levels](const auto& task) {
            return levels[task.second - 1].first + levels[task.second - 1].count - levels[task.first].first;
        };
        return size(a) > size(b);
    });
    return tasks;
}

// The collation keys of all the nodes, made once per node in parallel (collating costs far more than comparing
// bytes), each task's keys in a buffer of its own.
class NameKeys
{
public:
    explicit NameKeys(const std::vector<CatalogueNode*>& nodes)
        : m_records(new Record[nodes.size()])
        , m_buffers((nodes.size() + kNodesPerTask - 1) / kNodesPerTask)
    {
        runInParallel(m_buffers.size(), [&](std::size_t task) {
            const std::size_t first = task * kNodesPerTask;
            const std::size_t last = std::min(first + kNodesPerTask, nodes.size());
            make(nodes, first, last, m_buffers[task]);
        });
    }

    Record* records() { return m_records.get(); }

private:
    // Bytes without the zero filling of a vector, grown by copying.
    struct Buffer
    {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t capacity = 0;

        void ensure(std::size_t needed)
        {
            if (needed <= capacity)
                return;
            const std::size_t grown = std::max(capacity * 2, needed);
            std::unique_ptr<unsigned char[]> more(new unsigned char[grown]);
            if (capacity > 0)
                std::memcpy(more.get(), bytes.get(), capacity);
            bytes = std::move(more);
            capacity = grown;
        }
    };

    void make(const std::vector<CatalogueNode*>& nodes, std::size_t first, std::size_t last, Buffer& buffer)
    {
        // A key is some two and a half times its text; room for the longest line in most cases.
        constexpr std::size_t kRoomPerText = 64;
        buffer.ensure((last - first) * 40 + kRoomPerText);
        // Offsets first, in the records' key fields: the buffer may move as it grows.
        std::size_t used = 0;
        for (std::size_t i = first; i < last; ++i) {
            const std::string_view text = nodes[i]->text();
            buffer.ensure(used + std::max(kRoomPerText, text.size() * 3 + 16));
            std::size_t length = writeCollationKey(text, buffer.bytes.get() + used, buffer.capacity - used);
            if (length > buffer.capacity - used) {
                buffer.ensure(used + length);
                length = writeCollationKey(text, buffer.bytes.get() + used, length);
            }
            m_records[i].length = static_cast<std::uint32_t>(length);
            m_records[i].key = nullptr;
            m_records[i].prefix = used;
            used += length;
        }
        for (std::size_t i = first; i < last; ++i) {
            Record& record = m_records[i];
            const unsigned char* key = buffer.bytes.get() + record.prefix;
            CatalogueNode* node = nodes[i];
            record = {prefixOf(key, record.length), key, record.length, static_cast<std::uint32_t>(node->row()), node};
        }
    }

    std::unique_ptr<Record[]> m_records; // left unfilled until the tasks fill them
    std::vector<Buffer> m_buffers;
};

// Sorts records in parallel: parts sorted by themselves, then merged two by two.
template<typename Less> void parallelSort(Record* records, std::size_t count, Less less)
{
    const std::size_t chunks = (count + kNodesPerTask - 1) / kNodesPerTask;
    const std::size_t parts = std::max<std::size_t>(1, std::min(parallelThreads(chunks) * 2, chunks));
    std::vector<std::size_t> bounds;
    for (std::size_t part = 0; part <= parts; ++part)
        bounds.push_back(count * part / parts);
    runInParallel(
        parts, [&](std::size_t part) { std::sort(records + bounds[part], records + bounds[part + 1], less); });
    std::unique_ptr<Record[]> scratch(new Record[count]);
    Record* from = records;
    Record* to = scratch.get();
    while (bounds.size() > 2) {
        const std::size_t runs = bounds.size() - 1;
        runInParallel((runs + 1) / 2, [&](std::size_t pair) {
            const std::size_t lo = bounds[2 * pair];
            const std::size_t mid = bounds[std::min(2 * pair + 1, runs)];
            const std::size_t hi = bounds[std::min(2 * pair + 2, runs)];
            std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, less);
        });
        std::vector<std::size_t> merged;
        for (std::size_t i = 0; i < bounds.size(); i += 2)
            merged.push_back(bounds[i]);
        if (merged.back() != count)
            merged.push_back(count);
        bounds.swap(merged);
        std::swap(from, to);
    }
    if (from != records)
        std::copy(from, from + count, records);
}

// Puts the level's nodes in the order of its sorted records; true when that order differs from the old one.
bool placeSorted(const Record* records, CatalogueNode** nodes, std::size_t count)
{
    bool changed = false;
    for (std::size_t i = 0; i < count; ++i) {
        nodes[i] = records[i].node;
        changed |= records[i].row != i;
    }
    return changed;
}

// Levels this large are sorted by all threads together; smaller ones are shared among them whole.
constexpr std::size_t kSharedLevel = 4 * kNodesPerTask;

// Sorts every level's part of nodes by its records; returns whether each level's order changed.
template<typename Less>
std::vector<char> sortByRecords(
    Record* records, std::vector<CatalogueNode*>& nodes, const std::vector<Level>& levels, Less less)
{
    std::vector<char> changed(levels.size(), 0);
    std::vector<Level> small;
    std::vector<std::size_t> smallIndex;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const Level& level = levels[i];
        if (level.count >= kSharedLevel) {
            parallelSort(records + level.first, level.count, less);
            changed[i] = placeSorted(records + level.first, nodes.data() + level.first, level.count);
        } else {
            small.push_back(level);
            smallIndex.push_back(i);
        }
    }
    const auto tasks = levelTasks(small);
    runInParallel(tasks.size(), [&](std::size_t task) {
        for (std::size_t i = tasks[task].first; i < tasks[task].second; ++i) {
            const Level& level = small[i];
            std::sort(records + level.first, records + level.first + level.count, less);
            changed[smallIndex[i]] = placeSorted(records + level.first, nodes.data() + level.first, level.count);
        }
    });
    return changed;
}

// Levels of up to this many nodes are put in the name order by comparing their texts, each decoded once, rather
// than by collation keys: a key costs as much as several comparisons, and two texts mostly differ in their first
// letters, where a comparison ends. Most levels of a catalogue are this small (an author's books).
constexpr std::size_t kComparedUpTo = 64;

// Sorts a level of at most kComparedUpTo nodes in the name order, as byName orders their records: equal nodes keep
// their order. Returns whether the order changed.
bool sortSmallLevelByName(CatalogueNode** nodes, std::size_t count)
{
    struct Decoded
    {
        CatalogueNode* node;
        std::size_t from; // in units
        std::size_t length;
        std::size_t passedOver; // the hyphen-like bytes
    };
    thread_local std::u16string units;
    units.clear();
    Decoded decoded[kComparedUpTo];
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t from = units.size();
        const std::size_t passedOver = appendCollatedText(nodes[i]->text(), units);
        decoded[i] = {nodes[i], from, units.size() - from, passedOver};
    }
    const auto less = [](const Decoded& a, const Decoded& b) {
        if (const int c = collateTexts(units.data() + a.from, a.length, units.data() + b.from, b.length))
            return c < 0;
        if (a.passedOver != b.passedOver)
            return a.passedOver < b.passedOver;
        return a.node->text().compare(b.node->text()) < 0;
    };
    // Binary insertion: each node goes after every one it is not less than, so equal nodes keep their order, and
    // the comparisons, which cost far more than moving the few entries, are as few as a merge sort's.
    for (std::size_t i = 1; i < count; ++i) {
        const Decoded next = decoded[i];
        Decoded* place = std::upper_bound(decoded, decoded + i, next, less);
        std::move_backward(place, decoded + i, decoded + i + 1);
        *place = next;
    }
    bool changed = false;
    for (std::size_t i = 0; i < count; ++i) {
        changed |= nodes[i] != decoded[i].node;
        nodes[i] = decoded[i].node;
    }
    return changed;
}

// The name order of every level: the large ones by collation keys, made for their nodes alone, the small ones by
// comparisons. Returns whether each level's order changed.
std::vector<char> sortAllByName(std::vector<CatalogueNode*>& nodes, const std::vector<Level>& levels)
{
    std::vector<char> changed(levels.size(), 0);
    std::vector<CatalogueNode*> keyedNodes;
    std::vector<Level> keyed;
    std::vector<std::size_t> keyedIndex;
    std::vector<Level> compared;
    std::vector<std::size_t> comparedIndex;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const Level& level = levels[i];
        if (level.count > kComparedUpTo) {
            keyed.push_back({level.parent, keyedNodes.size(), level.count});
            keyedIndex.push_back(i);
            keyedNodes.insert(keyedNodes.end(), nodes.begin() + static_cast<std::ptrdiff_t>(level.first),
                nodes.begin() + static_cast<std::ptrdiff_t>(level.first + level.count));
        } else {
            compared.push_back(level);
            comparedIndex.push_back(i);
        }
    }
    if (!keyed.empty()) {
        NameKeys keys(keyedNodes);
        const std::vector<char> keyedChanged = sortByRecords(keys.records(), keyedNodes, keyed, byName);
        for (std::size_t k = 0; k < keyed.size(); ++k) {
            changed[keyedIndex[k]] = keyedChanged[k];
            std::copy_n(keyedNodes.begin() + static_cast<std::ptrdiff_t>(keyed[k].first), keyed[k].count,
                nodes.begin() + static_cast<std::ptrdiff_t>(levels[keyedIndex[k]].first));
        }
    }
    const auto tasks = levelTasks(compared);
    runInParallel(tasks.size(), [&](std::size_t task) {
        for (std::size_t i = tasks[task].first; i < tasks[task].second; ++i) {
            const Level& level = compared[i];
            changed[comparedIndex[i]] = sortSmallLevelByName(nodes.data() + level.first, level.count);
        }
    });
    return changed;
}

// Sorts every level's part of nodes; returns whether each level's order changed.
std::vector<char> sortAll(std::vector<CatalogueNode*>& nodes, const std::vector<Level>& levels, NodeComparison compare)
{
    if (levels.empty())
        return {};
    if (compare == &CompareByName)
        return sortAllByName(nodes, levels);
    std::vector<char> changed(levels.size(), 0);
    const std::vector<CatalogueNode*> before = nodes;
    if (compare == &CompareByFileName) {
        const auto tasks = levelTasks(levels);
        runInParallel(tasks.size(), [&](std::size_t task) {
            for (std::size_t i = tasks[task].first; i < tasks[task].second; ++i) {
                const Level& level = levels[i];
                CatalogueNode** children = nodes.data() + level.first;
                if (!sortUniformLevelByFileName(children, level.count))
                    mergeSort(children, level.count, compare);
            }
        });
    } else {
        // Any other comparison is the caller's, which may not be safe to call from another thread.
        for (const Level& level : levels)
            mergeSort(nodes.data() + level.first, level.count, compare);
    }
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const Level& level = levels[i];
        changed[i] = !std::equal(nodes.begin() + static_cast<std::ptrdiff_t>(level.first),
            nodes.begin() + static_cast<std::ptrdiff_t>(level.first + level.count),
            before.begin() + static_cast<std::ptrdiff_t>(level.first));
    }
    return changed;
}

// The children of parent as one level (none if it has fewer than two), after those gathered before.
void gatherLevel(
    const Catalogue& tree, CatalogueNode* parent, std::vector<Level>& levels, std::vector<CatalogueNode*>& nodes)
{
    const std::size_t count = tree.childCount(parent);
    if (count < 2)
        return;
    levels.push_back({parent, nodes.size(), count});
    for (std::size_t row = 0; row < count; ++row)
        nodes.push_back(tree.child(parent, row));
}

// Every level of the tree with something to sort, the top level first, then level by level. The walk goes over
// a list of all nodes, itself the work list, so that no node is visited twice and no recursion is needed.
std::vector<Level> gatherTree(const Catalogue& tree, std::vector<CatalogueNode*>& nodes)
{
    std::vector<Level> levels;
    std::vector<CatalogueNode*> walk;
    walk.reserve(tree.nodeCount());
    nodes.reserve(tree.nodeCount());
    const auto take = [&](CatalogueNode* parent) {
        const std::size_t count = tree.childCount(parent);
        const bool sorted = count > 1;
        if (sorted)
            levels.push_back({parent, nodes.size(), count});
        for (std::size_t row = 0; row < count; ++row) {
            CatalogueNode* child = tree.child(parent, row);
            walk.push_back(child);
            if (sorted)
                nodes.push_back(child);
        }
    };
    take(nullptr);
    for (std::size_t i = 0; i < walk.size(); ++i) {
        if (walk[i]->hasChildren())
            take(walk[i]);
    }
    return levels;
}

} // namespace

void SortLevel(Catalogue& tree, CatalogueNode* parent, NodeComparison compare)
{
    std::vector<CatalogueNode*> nodes;
    std::vector<Level> levels;
    gatherLevel(tree, parent, levels, nodes);
    const std::vector<char> changed = sortAll(nodes, levels, compare);
    if (levels.empty() || !changed[0])
        return;
    keepOrderForUndo(tree, parent);
    Catalogue::LayoutScope change(tree, LayoutChange {false, parent});
    applySortedOrder(tree, parent, nodes.data());
}

void SortTree(Catalogue& tree, NodeComparison compare)
{
    std::vector<CatalogueNode*> nodes;
    const std::vector<Level> levels = gatherTree(tree, nodes);
    const std::vector<char> changed = sortAll(nodes, levels, compare);

    // What an undo needs is kept before any level moves, so that a failure to keep it changes nothing.
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (changed[i])
            keepOrderForUndo(tree, levels[i].parent);
    }
    Catalogue::LayoutScope change(tree);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (changed[i])
            applySortedOrder(tree, levels[i].parent, nodes.data() + levels[i].first);
    }
}

} // namespace vellora
