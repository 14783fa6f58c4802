#include "Sorting.h"

#include "Catalogue.h"
#include "Comparisons.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace vellora {

namespace {

// Collating costs far more than comparing bytes, so each text is collated once, into its key.
void sortByNameKeys(std::vector<CatalogueNode*>& nodes)
{
    std::vector<std::pair<std::string, CatalogueNode*>> keyed;
    keyed.reserve(nodes.size());
    for (CatalogueNode* node : nodes)
        keyed.emplace_back(nameSortKey(node->text()), node);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < nodes.size(); ++i)
        nodes[i] = keyed[i].second;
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
    else
        mergeSort(nodes, compare);

    if (nodes == before)
        return;
    Catalogue::LayoutScope change(tree);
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
