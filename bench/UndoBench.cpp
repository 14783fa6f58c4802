// SPDX-License-Identifier: GPL-3.0-or-later

// The undo history over a large catalogue: what a change costs to record, and what its undo and redo take, for the
// changes whose size grows with the tree (Remove all, a sort of the whole tree) and for an import of many books
// (5,000 authors, new and known, a third of the books in a series).
#include "BenchCommands.h"
#include "Measure.h"

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueHistory.h"
#include "catalogue/Comparisons.h"
#include "catalogue/InsertBook.h"
#include "catalogue/Sorting.h"
#include "storage/CatalogueFile.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellora::bench {

namespace {

constexpr int kRuns = 5;

struct Figures
{
    std::vector<double> change, undo, redo;
};

// Loads the catalogue afresh, makes the change inside one step of a history, then undoes and redoes it.
void measure(const std::string& file, const std::function<void(Catalogue&)>& change, Figures& figures)
{
    auto tree = std::make_unique<Catalogue>();
    LoadCatalogue(*tree, file);
    const std::size_t nodes = tree->nodeCount();
    CatalogueHistory history(*tree);
    figures.change.push_back(secondsOf([&] {
        CatalogueHistory::Change step(history);
        change(*tree);
    }));
    figures.undo.push_back(secondsOf([&] { history.undo(); }));
    if (tree->nodeCount() != nodes)
        throw std::runtime_error("the undo did not give back every node");
    figures.redo.push_back(secondsOf([&] { history.redo(); }));
}

void print(const std::string& what, const Figures& figures)
{
    printSpread(what + ": the change, recorded", spreadOf(figures.change));
    printSpread(what + ": undo", spreadOf(figures.undo));
    printSpread(what + ": redo", spreadOf(figures.redo));
}

} // namespace

int runUndoBench(const std::string& catalogueFile)
{
    Catalogue counted;
    LoadCatalogue(counted, catalogueFile);
    std::printf("undo history over %s: %zu nodes\n", catalogueFile.c_str(), counted.nodeCount());

    struct Case
    {
        const char* name;
        std::function<void(Catalogue&)> change;
    };
    const Case cases[] = {
        {"Remove all", [](Catalogue& tree) { tree.clear(); }},
        {"Sort by name", [](Catalogue& tree) { SortTree(tree, CompareByName); }},
        {"Sort by file name", [](Catalogue& tree) { SortTree(tree, CompareByFileName); }},
        {"Import of 100,000 books",
            [](Catalogue& tree) {
                for (int book = 0; book < 100000; ++book) {
                    const std::string author = "Bench author " + std::to_string(book % 5000);
                    InsertBook(tree, author, book % 3 == 0 ? "Series" : "", "Title " + std::to_string(book),
                        "/library/bench/" + std::to_string(book) + ".txt");
                }
            }},
    };
    for (const Case& c : cases) {
        Figures figures;
        for (int run = 0; run < kRuns; ++run)
            measure(catalogueFile, c.change, figures);
        print(c.name, figures);
    }

    // Sorts taken back and made again: what the history holds stays within its bound, and the heap pages its
    // dropped steps freed go back to the system, so the process's size stays near the tree's.
    auto tree = std::make_unique<Catalogue>();
    LoadCatalogue(*tree, catalogueFile);
    CatalogueHistory history(*tree);
    const double loaded = residentMiB();
    for (int pair = 0; pair < 47; ++pair) {
        {
            CatalogueHistory::Change step(history);
            SortTree(*tree, pair % 2 ? CompareByName : CompareByFileName);
        }
        history.undo();
    }
    std::printf("47 sorts, each taken back: resident %.0f MiB after the load, %.0f MiB after; the history keeps "
                "%.1f MiB (bound %.0f MiB)\n",
        loaded, residentMiB(), double(history.memoryBytes()) / (1 << 20), double(history.memoryBound()) / (1 << 20));
    return 0;
}

} // namespace vellora::bench
