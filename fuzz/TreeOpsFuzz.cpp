// SPDX-License-Identifier: GPL-3.0-or-later

// Random runs of tree operations (insert, append, remove, edit, sort, save and load, clear, undo and redo): after
// each one, the lookup index gives the same first match as a plain scan of the children with the same fold, and an
// undo or redo gives back exactly the tree, paths included, that its change started from or ended with.
#include "CaseFold.h"
#include "FuzzFiles.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueHistory.h"
#include "catalogue/Comparisons.h"
#include "catalogue/InsertBook.h"
#include "catalogue/Sorting.h"
#include "storage/CatalogueFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

using namespace vellora;

namespace {

constexpr std::size_t kMaxNodes = 3000;

// Pieces that fold together or apart: both cases of Latin and Cyrillic letters (Ё among them), the bytes the
// fold ignores (0x00, the soft hyphen), blanks and the bytes a catalogue file cannot carry as they are.
const char* const kPieces[] = {"a", "A", "b", "\xE0", "\xC0", "\xB8", "\xA8", "\xC5", "\xAD", " ", "\t", "-", "\r",
    "\n", "\x1A", "Author", "AUTHOR", "Series 2", "IV"};

std::string textFrom(FuzzedDataProvider& input)
{
    std::string text;
    const int pieces = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < pieces; ++i) {
        if (input.ConsumeBool())
            text.push_back('\0');
        else
            text += kPieces[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kPieces) - 1)];
    }
    return text;
}

std::vector<CatalogueNode*> nodesOf(const Catalogue& tree)
{
    std::vector<CatalogueNode*> nodes;
    tree.forEachDepthFirst([&](const CatalogueNode& node, int) { nodes.push_back(const_cast<CatalogueNode*>(&node)); });
    return nodes;
}

// A node of the tree, or nullptr for the top level.
CatalogueNode* pick(FuzzedDataProvider& input, const std::vector<CatalogueNode*>& nodes, bool topLevelToo)
{
    if (nodes.empty())
        return nullptr;
    const std::size_t choice = input.ConsumeIntegralInRange<std::size_t>(0, nodes.size() - (topLevelToo ? 0 : 1));
    return choice < nodes.size() ? nodes[choice] : nullptr;
}

CatalogueNode* linearFind(const Catalogue& tree, const CatalogueNode* parent, std::string_view text)
{
    for (std::size_t row = 0; row < tree.childCount(parent); ++row) {
        CatalogueNode* child = tree.child(parent, row);
        if (foldedEquals(child->text(), text))
            return child;
    }
    return nullptr;
}

void checkLookups(Catalogue& tree, FuzzedDataProvider& input)
{
    const std::vector<CatalogueNode*> nodes = nodesOf(tree);
    std::vector<const CatalogueNode*> parents {nullptr};
    for (CatalogueNode* node : nodes)
        if (node->hasChildren())
            parents.push_back(node);
    for (const CatalogueNode* parent : parents) {
        std::vector<std::string> texts {textFrom(input)};
        for (std::size_t row = 0; row < tree.childCount(parent); ++row)
            texts.emplace_back(tree.child(parent, row)->text());
        for (const std::string& text : texts) {
            if (tree.findChild(parent, text) != linearFind(tree, parent, text)) {
                std::fprintf(stderr, "tree: findChild and the scan disagree\n");
                std::abort();
            }
        }
    }
}

// The whole tree with its paths and its node count.
std::string stateOf(const Catalogue& tree)
{
    std::string out = std::to_string(tree.nodeCount()) + "\n";
    tree.forEachDepthFirst([&](const CatalogueNode& node, int level) {
        out += std::to_string(level) + ":" + std::to_string(node.text().size()) + ":";
        out += node.text();
        if (node.hasPath()) {
            out += ":" + std::to_string(node.path().size()) + ":";
            out += node.path().str();
        }
        out += "\n";
    });
    return out;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "history: %s\n", what);
    std::abort();
}

NodeComparison comparisonFrom(FuzzedDataProvider& input)
{
    return input.ConsumeBool() ? CompareByName : CompareByFileName;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::MemoryDirectory dir;
    static const std::string file = dir.file("tree.dat");
    FuzzedDataProvider input(data, size);
    Catalogue tree;
    CatalogueHistory history(tree);
    // What the tree was before each change the history can undo, and after each one it can redo.
    std::vector<std::string> beforeUndo;
    std::vector<std::string> afterRedo;
    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        const std::vector<CatalogueNode*> nodes = nodesOf(tree);
        const bool roomLeft = tree.nodeCount() < kMaxNodes;
        const std::string before = stateOf(tree);
        const std::size_t steps = history.undoSteps();
        const int operation = input.ConsumeIntegralInRange(0, 13);
        if (operation == 12 || operation == 13) {
            const bool undo = operation == 12;
            auto& from = undo ? beforeUndo : afterRedo;
            auto& to = undo ? afterRedo : beforeUndo;
            if ((undo ? history.undo() : history.redo()) != !from.empty())
                fail("the steps to take back are not the ones made");
            if (!from.empty()) {
                if (stateOf(tree) != from.back())
                    fail("a step taken back did not give the tree it should");
                from.pop_back();
                to.push_back(before);
            }
            checkLookups(tree, input);
            continue;
        }
        if (operation == 10) {
            // A load happens outside any change: the history forgets everything.
            try {
                SaveCatalogue(tree, file);
                LoadCatalogue(tree, file);
            } catch (const std::exception&) {
                // A catalogue error keeps the tree consistent, which is all that is checked here.
            }
            if (history.undoSteps() != 0 || history.redoSteps() != 0)
                fail("a load left steps to take back");
            beforeUndo.clear();
            afterRedo.clear();
            checkLookups(tree, input);
            continue;
        }
        {
            CatalogueHistory::Change change(history);
            switch (operation) {
            case 0:
            case 1:
                if (roomLeft) {
                    const std::string author = textFrom(input), series = textFrom(input), title = textFrom(input);
                    InsertBook(tree, author, series, title, textFrom(input));
                }
                break;
            case 2: {
                // A run of appends under one parent, so that lookup indexes are built and then kept up to date.
                CatalogueNode* parent = pick(input, nodes, true);
                const int count = input.ConsumeIntegralInRange(1, 40);
                for (int i = 0; i < count && tree.nodeCount() < kMaxNodes; ++i)
                    tree.appendNode(parent, textFrom(input));
                break;
            }
            case 3:
                if (CatalogueNode* node = pick(input, nodes, false))
                    tree.removeNode(node);
                break;
            case 4:
                tree.removeChildren(pick(input, nodes, true));
                break;
            case 5:
                if (CatalogueNode* node = pick(input, nodes, false))
                    tree.setText(node, textFrom(input));
                break;
            case 6:
                SortLevel(tree, pick(input, nodes, true), comparisonFrom(input));
                break;
            case 7:
                SortTree(tree, comparisonFrom(input));
                break;
            case 8: {
                CatalogueNode* from = pick(input, nodes, false);
                CatalogueNode* to = pick(input, nodes, false);
                if (from && to)
                    tree.movePath(from, to);
                break;
            }
            case 9:
                if (CatalogueNode* node = pick(input, nodes, false))
                    tree.setPath(node, textFrom(input));
                break;
            case 11:
                tree.clear();
                break;
            }
        }
        // Runs are shorter than the history is deep, so every change it kept is still there.
        if (history.undoSteps() == steps + 1) {
            beforeUndo.push_back(before);
            afterRedo.clear();
        } else if (history.undoSteps() != steps || stateOf(tree) != before) {
            fail("a change was not kept as one step");
        }
        if (history.redoSteps() != afterRedo.size())
            fail("a new change did not drop what could be redone");
        checkLookups(tree, input);
    }
    return 0;
}
