#include "catalogue/Sorting.h"

#include "catalogue/Catalogue.h"
#include "catalogue/Comparisons.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellora {

namespace {

// A node and the bytes it sorts by. Stable sorting keeps equal siblings in their order.
struct Keyed
{
    std::string_view key;
    CatalogueNode* node;
};

void sortByKeys(std::vector<Keyed>& keyed, std::vector<CatalogueNode*>& nodes)
{
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    for (std::size_t i = 0; i < nodes.size(); ++i)
        nodes[i] = keyed[i].node;
}

// Collating costs far more than comparing bytes, so each text is collated once, into its key. The keys
// share one buffer rather than taking an allocation each.
void sortByNameKeys(std::vector<CatalogueNode*>& nodes)
{
    std::string keys;
    std::vector<std::size_t> ends;
    ends.reserve(nodes.size());
    for (CatalogueNode* node : nodes) {
        keys += nameSortKey(node->text());
        ends.push_back(keys.size());
    }
    std::vector<Keyed> keyed;
    keyed.reserve(nodes.size());
    for (std::size_t i = 0, begin = 0; i < nodes.size(); begin = ends[i++])
        keyed.push_back({std::string_view(keys).substr(begin, ends[i] - begin), nodes[i]});
    sortByKeys(keyed, nodes);
}

// Where every node of a level has a path, or none has, the file-name order is plain byte order of one
// string per node, a consistent order that a key sort can use. Returns false for a mixed level.
bool sortUniformLevelByFileName(std::vector<CatalogueNode*>& nodes)
{
    const bool withPaths = nodes.front()->hasPath();
    std::vector<Keyed> keyed;
    keyed.reserve(nodes.size());
    for (CatalogueNode* node : nodes) {
        if (node->hasPath() != withPaths)
            return false;
        keyed.push_back({withPaths ? node->path() : node->text(), node});
    }
    sortByKeys(keyed, nodes);
    return true;
}

// std::sort and std::stable_sort may run past the ends of the range when the comparison is not a strict weak
// order, which CompareByFileName is not on a mixed level. A bottom-up merge only ever indexes inside the
// runs it merges, so it ends within bounds whatever the comparison answers.
void mergeSort(std::vector<CatalogueNode*>& nodes, NodeComparison compare)
{
    const std::size_t n = nodes.size();
    std::vector<CatalogueNode*> scratch(n);
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t i = lo;
            std::size_t j = mid;
            std::size_t k = lo;
            while (i < mid && j < hi)
                scratch[k++] = compare(*nodes[j], *nodes[i]) < 0 ? nodes[j++] : nodes[i++];
            while (i < mid)
                scratch[k++] = nodes[i++];
            while (j < hi)
                scratch[k++] = nodes[j++];
        }
        nodes.swap(scratch);
    }
}

} // namespace

void SortLevel(Catalogue& tree, CatalogueNode* parent, NodeComparison compare)
{
    const std::size_t count = tree.childCount(parent);
    if (count < 2)
        return;
    std::vector<CatalogueNode*> nodes(count);
    for (std::size_t row = 0; row < count; ++row)
        nodes[row] = tree.child(parent, row);
    const std::vector<CatalogueNode*> before = nodes;

    if (compare == &CompareByName)
        sortByNameKeys(nodes);
    else if (compare != &CompareByFileName || !sortUniformLevelByFileName(nodes))
        mergeSort(nodes, compare);

    if (nodes == before)
        return;
    Catalogue::LayoutScope change(tree, LayoutChange {false, parent});
    tree.reorderChildren(parent, std::move(nodes));
}

void SortTree(Catalogue& tree, NodeComparison compare)
{
    // Collected first, so that no reordering happens while the tree is being walked.
    std::vector<CatalogueNode*> parents;
    tree.forEachParent([&parents](CatalogueNode* parent) { parents.push_back(parent); });

    Catalogue::LayoutScope change(tree);
    for (CatalogueNode* parent : parents)
        SortLevel(tree, parent, compare);
}

} // namespace vellora
