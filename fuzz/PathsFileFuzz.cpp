// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as the paths file of a small catalogue, its trailer's hash made right so that what follows it is
// tried: no crash, the tree's shape and texts untouched, every entry either attached or dropped, and a damaged
// file attaching nothing; the same bytes given to a parse's nodes as it makes them give what the way by index gives,
// or nothing. Then the paths that did attach are saved and load back the same.
#include "ContentHash.h"
#include "catalogue/Catalogue.h"
#include "storage/PathsFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vellora;

namespace {

// Two authors of one name, a group, a title twice, nested books: every kind of place the rule tells apart.
void build(Catalogue& tree)
{
    CatalogueNode* a = tree.appendNode(nullptr, "A");
    tree.appendNode(a, "T1");
    CatalogueNode* s = tree.appendNode(a, "S");
    tree.appendNode(s, "T2");
    tree.appendNode(s, "T2");
    CatalogueNode* n = tree.appendNode(a, "N");
    tree.appendNode(n, "N");
    tree.appendNode(nullptr, "B");
    tree.appendNode(tree.topLevel(1), "T1");
    tree.appendNode(nullptr, "A");
}

std::string outline(const Catalogue& tree, bool withPaths)
{
    std::string out;
    tree.forEachDepthFirst([&](const CatalogueNode& node, int level) {
        out += std::to_string(level) + ':';
        out += node.text();
        if (withPaths && node.hasPath()) {
            out += '=';
            out += node.path().str();
        }
        out += '\n';
    });
    return out;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "paths file: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() >= 72) {
        const std::uint64_t hash = contentHash(std::string_view(bytes).substr(0, bytes.size() - 8));
        for (int i = 0; i < 8; ++i)
            bytes[bytes.size() - 8 + static_cast<std::size_t>(i)] = static_cast<char>(hash >> (8 * i));
    }
    Catalogue tree;
    build(tree);
    const std::string before = outline(tree, false);
    // The stamp the file names, when it has a header, so that the way by index is tried too; another otherwise.
    CatalogueStamp loaded {1, 2, tree.nodeCount()};
    if (bytes.size() >= 40 && (size % 2 == 0)) {
        std::memcpy(&loaded.size, bytes.data() + 16, 8);
        std::memcpy(&loaded.hash, bytes.data() + 24, 8);
        loaded.nodes = tree.nodeCount();
    }
    const PathsLoad how = applyPaths(tree, loaded, bytes);
    check(outline(tree, false) == before, "the tree's shape or texts changed");
    if (how.from == PathsLoad::From::Damaged)
        check(how.attached == 0 && outline(tree, true) == before, "a damaged file attached a path");
    std::size_t withPath = 0;
    tree.forEachDepthFirst([&](const CatalogueNode& node, int) { withPath += node.hasPath(); });
    check(withPath <= how.attached, "more nodes have paths than were attached");

    // The same file given to the nodes of a parse as it makes them: exactly what the way by index attached, or,
    // when it stops, nothing.
    Catalogue pristine;
    build(pristine);
    const CatalogueText text = formatCatalogueText(pristine);
    Catalogue parsed;
    PathsFeed feed(bytes, loaded, [&bytes] { return isSealedPathsFile(bytes); });
    parseCatalogueText(parsed, text.view(), feed.matches() ? &feed : nullptr);
    check(outline(parsed, false) == before, "the one pass changed the tree's shape or texts");
    if (feed.gaveAll())
        check(how.from == PathsLoad::From::Stamp && outline(parsed, true) == outline(tree, true),
            "the one pass gave other paths than the way by index");
    else
        check(outline(parsed, true) == before, "a feed that stopped left paths behind");
    if (how.from == PathsLoad::From::Stamp && feed.matches())
        check(feed.gaveAll(), "the one pass stopped where the way by index attached");

    // What attached is kept by a save and comes back by index.
    const CatalogueStamp stamp {3, 4, tree.nodeCount()};
    const PathsText saved = encodePaths(tree, stamp);
    Catalogue back;
    build(back);
    const PathsLoad again = applyPaths(back, stamp, saved.view());
    check(again.from == PathsLoad::From::Stamp, "a saved paths file does not load by index");
    check(outline(back, true) == outline(tree, true), "the saved paths do not come back the same");
    return 0;
}
