// Random runs of tree operations (insert, append, remove, edit, sort, save and load, clear): after each one,
// the lookup index gives the same first match as a plain scan of the children with the same fold.
#include "CaseFold.h"
#include "FuzzFiles.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueFile.h"
#include "catalogue/Comparisons.h"
#include "catalogue/InsertBook.h"
#include "catalogue/Sorting.h"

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
    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        const std::vector<CatalogueNode*> nodes = nodesOf(tree);
        const bool roomLeft = tree.nodeCount() < kMaxNodes;
        switch (input.ConsumeIntegralInRange(0, 11)) {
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
        case 10:
            try {
                SaveCatalogue(tree, file);
                LoadCatalogue(tree, file);
            } catch (const std::exception&) {
                // A catalogue error keeps the tree consistent, which is all that is checked here.
            }
            break;
        case 11:
            tree.clear();
            break;
        }
        checkLookups(tree, input);
    }
    return 0;
}
