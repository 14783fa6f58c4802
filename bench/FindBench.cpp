// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchCommands.h"
#include "Measure.h"

#include "catalogue/Catalogue.h"
#include "catalogue/NodeSearch.h"
#include "storage/CatalogueFile.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vellora::bench {

namespace {

constexpr int kRuns = 9;

// One step of the find bar: the search from a node to the next match, wrapping. A needle that occurs nowhere
// is the worst step, a full round of the tree: any match ends it sooner.
Spread stepSpread(const Catalogue& tree, const CatalogueNode* start, const NodeNeedle& needle,
    SearchDirection direction, SearchHit& hit)
{
    std::vector<double> samples;
    for (int run = 0; run < kRuns; ++run)
        samples.push_back(secondsOf([&] { hit = findNode(tree, start, needle, direction); }) * 1000);
    return spreadOf(samples);
}

} // namespace

int runFindBench(const std::string& catalogueFile)
{
    Catalogue tree;
    LoadCatalogue(tree, catalogueFile);
    std::printf("find over %zu nodes\n", tree.nodeCount());

    const NodeNeedle absent = NodeNeedle::fromUtf8("zzqx");
    const CatalogueNode* middle = tree.topLevel(tree.topLevelCount() / 2);
    SearchHit hit;
    printSpread("step, no match (a whole round), forward",
        stepSpread(tree, middle, absent, SearchDirection::Forward, hit), "ms");
    printSpread("step, no match (a whole round), backward",
        stepSpread(tree, middle, absent, SearchDirection::Backward, hit), "ms");

    // A common two-letter text, stepped through as Enter or F3 would, from the first node on.
    const NodeNeedle common = NodeNeedle::fromUtf8("\xD0\xBC\xD0\xB0"); // "ма"
    constexpr int kSteps = 10000;
    const CatalogueNode* at = nullptr;
    int found = 0;
    const double seconds = secondsOf([&] {
        for (int i = 0; i < kSteps; ++i) {
            const SearchHit next = findNode(tree, at, common, SearchDirection::Forward);
            if (!next.node)
                break;
            at = next.node;
            ++found;
        }
    });
    std::printf("%-58s mean   %8.4f ms  (%d steps)\n", "step through a common text (\"ma\"), forward",
        seconds * 1000 / found, found);
    return 0;
}

} // namespace vellora::bench
