// SPDX-License-Identifier: GPL-3.0-or-later

#include "CaseFold.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueObserver.h"

#include "RecordingObserver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace vellora;
using vellora::test::RecordingObserver;

namespace {

struct FoldCase
{
    std::string a, b;
    bool equal;
};

TEST(CaseFold, MatchesLikeTheLocaleComparison)
{
    const FoldCase cases[] = {
        {"", "", true}, {"", " ", false}, {"abc", "ABC", true}, {"\xC0\xC1\xC2", "\xE0\xE1\xE2", true}, // АБВ / абв
        {"\xA8", "\xB8", true}, // Ё / ё
        {"\xA8", "\xC5", false}, // Ё / Е
        {"\x80\x81\x8A", "\x90\x83\x9A", true}, // Ђ Ѓ Љ / ђ ѓ љ
        {"\xA5\xB2\xAF", "\xB4\xB3\xBF", true}, // Ґ І Ї / ґ і ї
        {"co-op", "coop", false},
        {"ab",
            "a\xAD"
            "b",
            true}, // soft hyphen has no weight
        {std::string("a\0b", 3), "ab", true}, // nor has NUL
        {"a ", "a", false}, {"a\xA0", "a ", false}, // no-break space is not a space
        {"\xDF", "\xFF", true}, // Я / я
        {"\xD7", "\xF7", true}, // Ч / ч
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b);
        EXPECT_EQ(foldedEquals(c.a, c.b), c.equal);
        EXPECT_EQ(foldedEquals(c.b, c.a), c.equal);
        if (c.equal) {
            EXPECT_EQ(foldedHash(c.a), foldedHash(c.b));
        }
    }
}

// Each change, then exactly what the observer heard of it.
TEST(Catalogue, ReportsEveryChangeToItsObserverInModelOrder)
{
    Catalogue tree;
    RecordingObserver observer(tree);
    tree.setObserver(&observer);
    using Calls = std::vector<std::string>;

    CatalogueNode* a = tree.appendNode(nullptr, "A");
    EXPECT_EQ(observer.take(), (Calls {"+? <top> 0-0 0", "+ <top> 0-0 1"}));
    CatalogueNode* x = tree.appendBook(a, "x", "/x");
    tree.appendNode(a, "y");
    EXPECT_EQ(observer.take(), (Calls {"+? A 0-0 0", "+ A 0-0 1", "+? A 1-1 1", "+ A 1-1 2"}));

    tree.setText(a, "B");
    EXPECT_EQ(observer.take(), (Calls {"text B"}));
    tree.setPath(a, "/b");
    EXPECT_EQ(observer.take(), (Calls {"path B /b"}));
    tree.movePath(x, a->child(1));
    EXPECT_EQ(observer.take(), (Calls {"path x -", "path y /x"}));
    tree.movePath(a, a); // onto itself: nothing changes, nothing is said
    EXPECT_EQ(observer.take(), Calls {});

    tree.reorderChildren(a, {a->child(1), a->child(0)});
    EXPECT_EQ(observer.take(), (Calls {"layout? B", "layout B"}));
    tree.reorderChildren(nullptr, {a});
    EXPECT_EQ(observer.take(), (Calls {"layout? <top>", "layout <top>"}));
    {
        // A bracket makes a run of reorders one change; the outermost bracket names it.
        Catalogue::LayoutScope whole(tree);
        tree.reorderChildren(a, {a->child(1), a->child(0)});
        tree.reorderChildren(a, {a->child(1), a->child(0)});
    }
    EXPECT_EQ(observer.take(), (Calls {"layout? tree", "layout tree"}));

    tree.removeNode(a->child(0));
    EXPECT_EQ(observer.take(), (Calls {"-? B 0-0 2", "- B 0-0 1"}));
    tree.appendNode(a, "z");
    tree.removeChildren(a);
    EXPECT_EQ(observer.take(), (Calls {"+? B 1-1 1", "+ B 1-1 2", "-? B 0-1 2", "- B 0-1 0"}));
    tree.removeChildren(a); // no children: nothing to report
    EXPECT_EQ(observer.take(), Calls {});

    tree.appendNode(nullptr, "C");
    observer.take();
    tree.clear();
    EXPECT_EQ(observer.take(), (Calls {"reset?", "reset"}));
    {
        // Inside a reset nothing else is reported: the reset covers it.
        Catalogue::ResetScope reset(tree);
        CatalogueNode* d = tree.appendNode(nullptr, "D");
        tree.setText(d, "E");
        tree.setPath(d, "/e");
        tree.movePath(d, tree.appendNode(d, "F"));
        tree.reorderChildren(nullptr, {d});
        tree.removeNode(d);
    }
    EXPECT_EQ(observer.take(), (Calls {"reset?", "reset"}));
}

TEST(Catalogue, RowsAndSiblingLinksFollowChanges)
{
    Catalogue tree;
    CatalogueNode* a = tree.appendNode(nullptr, "A");
    std::vector<CatalogueNode*> kids;
    for (int i = 0; i < 5; ++i)
        kids.push_back(tree.appendNode(a, std::to_string(i)));
    tree.removeNode(kids[1]);
    for (std::size_t row = 0; row < a->childCount(); ++row)
        EXPECT_EQ(a->child(row)->row(), static_cast<int>(row));
    EXPECT_EQ(a->firstChild()->text(), "0");
    EXPECT_EQ(a->firstChild()->nextSibling()->text(), "2");
    EXPECT_EQ(a->child(3)->nextSibling(), nullptr);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(kids[2]->parent(), a);
    EXPECT_EQ(kids[2]->level(), 1);
    EXPECT_EQ(tree.nodeCount(), 5u);
}

TEST(Catalogue, RemovingASubtreeReleasesEveryNodeAndPath)
{
    Catalogue tree;
    CatalogueNode* a = tree.appendNode(nullptr, "A");
    CatalogueNode* g = tree.appendNode(a, "G");
    tree.appendBook(g, "T1", "/p1");
    tree.appendBook(g, "T2", "/p2");
    tree.appendNode(nullptr, "B");
    tree.removeNode(a);
    EXPECT_EQ(tree.nodeCount(), 1u);
    EXPECT_EQ(tree.firstTopLevel()->text(), "B");
    EXPECT_EQ(tree.firstTopLevel()->row(), 0);
}

// A save walks a tree for its paths only where some node may have one: each way of giving a node a path says so,
// and it is still said once the path is gone again.
TEST(Catalogue, TellsWhetherAnyNodeWasGivenAPath)
{
    Catalogue plain;
    CatalogueNode* a = plain.appendNode(nullptr, "A");
    plain.appendNode(a, "G");
    plain.setText(a, "B");
    EXPECT_FALSE(plain.mayHavePaths());

    const std::vector<std::function<void(Catalogue&)>> ways {
        [](Catalogue& tree) { tree.appendBook(nullptr, "T", "/p"); },
        [](Catalogue& tree) { tree.setPath(tree.appendNode(nullptr, "T"), "/p"); },
        [](Catalogue& tree) { tree.appendBook(tree.appendNode(nullptr, "A"), "T", ""); },
    };
    for (std::size_t way = 0; way < ways.size(); ++way) {
        Catalogue tree;
        tree.appendNode(nullptr, "X");
        ASSERT_FALSE(tree.mayHavePaths()) << way;
        ways[way](tree);
        EXPECT_TRUE(tree.mayHavePaths()) << way;
        tree.clear();
        EXPECT_TRUE(tree.mayHavePaths()) << way;
    }
}

TEST(Catalogue, MovePathLeavesTheSourceWithout)
{
    Catalogue tree;
    CatalogueNode* a = tree.appendBook(nullptr, "A", "/p");
    CatalogueNode* b = tree.appendNode(nullptr, "B");
    tree.movePath(a, b);
    EXPECT_FALSE(a->hasPath());
    ASSERT_TRUE(b->hasPath());
    EXPECT_EQ(b->path(), "/p");
    tree.movePath(a, b); // moving "no path" clears the target
    EXPECT_FALSE(b->hasPath());
}

TEST(Catalogue, RejectsAReorderThatDropsOrRepeatsAChild)
{
    Catalogue tree;
    CatalogueNode* a = tree.appendNode(nullptr, "A");
    CatalogueNode* x = tree.appendNode(a, "x");
    tree.appendNode(a, "y");
    EXPECT_THROW(tree.reorderChildren(a, {x, x}), std::invalid_argument);
    EXPECT_THROW(tree.reorderChildren(a, {x}), std::invalid_argument);
    EXPECT_EQ(a->childCount(), 2u);
    EXPECT_EQ(a->child(1)->text(), "y");
}

// The const lookup never builds an index, so it must give the answers of the indexing one whether an index
// exists or not, and stay right when a change drops the index.
TEST(Catalogue, ConstAndIndexingLookupsFindTheSameChild)
{
    Catalogue tree;
    for (int i = 0; i < 50; ++i)
        tree.appendNode(nullptr, std::string("Name ").append(std::to_string(i)));
    tree.appendNode(nullptr, "NAME 7"); // the first match is the earlier one
    const Catalogue& reader = tree;
    const char* const queries[] = {"name 0", "name 7", "NAME 49", "name 50", "", "Name"};
    const auto agree = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const char* query : queries) {
            SCOPED_TRACE(query);
            CatalogueNode* found = reader.findChild(nullptr, query);
            EXPECT_EQ(found, tree.findChild(nullptr, query)); // builds the index the first time
            EXPECT_EQ(found, reader.findChild(nullptr, query)); // now through that index
        }
    };
    agree("no index yet");
    EXPECT_EQ(reader.findChild(nullptr, "name 7"), tree.topLevel(7));
    tree.setText(tree.topLevel(7), "Renamed");
    EXPECT_EQ(reader.findChild(nullptr, "name 7"), tree.topLevel(50));
    agree("after a rename dropped the index");
    tree.appendNode(nullptr, "Name 99");
    EXPECT_EQ(reader.findChild(nullptr, "name 99"), tree.topLevel(51));
    agree("after an append");
}

// The first child that matches, by a scan of every child: what a lookup must find, whatever it keeps to be quick.
const CatalogueNode* firstMatch(const Catalogue& tree, const CatalogueNode* parent, std::string_view text)
{
    for (std::size_t row = 0; row < tree.childCount(parent); ++row) {
        if (foldedEquals(tree.child(parent, row)->text(), text))
            return tree.child(parent, row);
    }
    return nullptr;
}

// Short lists are scanned, longer ones keep fingerprints, long ones a table; appends keep what a list has, any
// other change drops it. Every way through must find the first match, never a later one or none.
TEST(Catalogue, LookupsFindTheFirstMatchThroughEveryKindOfListAndChange)
{
    for (const std::size_t size : {3u, 4u, 5u, 63u, 64u, 65u, 300u}) {
        SCOPED_TRACE(size);
        Catalogue tree;
        CatalogueNode* parent = tree.appendNode(nullptr, "Parent");
        // Texts of their own for each size, so that no list finds what an earlier one left in memory.
        const std::string prefix = std::to_string(size) + " ";
        const auto text = [&prefix](std::size_t i) {
            // Every seventh child repeats an earlier one in other letters' case; a soft hyphen changes nothing.
            return prefix + (i % 7 == 6 ? "NAME " + std::to_string(i / 2) : "Name\xAD " + std::to_string(i));
        };
        for (std::size_t i = 0; i < size; ++i)
            tree.appendNode(parent, text(i));
        const auto agree = [&](const char* when) {
            SCOPED_TRACE(when);
            const Catalogue& reader = tree;
            const auto queries = [&](const std::function<const CatalogueNode*(const std::string&)>& find) {
                for (std::size_t i = 0; i < parent->childCount() + 3; ++i) {
                    const std::string query = prefix + "nAmE " + std::to_string(i);
                    ASSERT_EQ(find(query), firstMatch(tree, parent, query)) << query;
                }
            };
            // Whatever the list kept first, then what a lookup that may make fingerprints or a table leaves.
            queries([&](const std::string& query) { return reader.findChild(parent, query); });
            queries([&](const std::string& query) { return tree.findChild(parent, query); });
            queries([&](const std::string& query) { return reader.findChild(parent, query); });
        };
        agree("as appended");
        for (std::size_t i = size; i < size + 70; ++i)
            tree.appendNode(parent, text(i)); // grows past what the list kept, which must follow
        agree("after appends");
        tree.setText(parent->child(1), prefix + "Name 0");
        agree("after a rename");
        tree.removeNode(parent->child(0));
        agree("after a removal");
        std::vector<CatalogueNode*> reversed;
        for (std::size_t row = parent->childCount(); row-- > 0;)
            reversed.push_back(parent->child(row));
        tree.reorderChildren(parent, reversed);
        agree("after a reorder");
        tree.appendNode(parent, prefix + "Name 0");
        agree("after an append to a reordered list");
    }
}

TEST(Catalogue, ConstLookupsFromManyThreadsAtOnce)
{
    Catalogue tree;
    CatalogueNode* author = tree.appendNode(nullptr, "Author");
    for (int i = 0; i < 2000; ++i)
        tree.appendNode(author, std::string("Title ").append(std::to_string(i)));
    const Catalogue& reader = tree;
    std::vector<int> misses(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < misses.size(); ++t) {
        threads.emplace_back([&reader, author, &miss = misses[t]] {
            for (int i = 0; i < 2000; i += 7) {
                const CatalogueNode* found = reader.findChild(author, std::string("TITLE ").append(std::to_string(i)));
                if (!found || found->row() != i)
                    ++miss;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(misses, std::vector<int>(4, 0));
}

TEST(Catalogue, HandlesAChainOfAnyDepth)
{
    // Traversal, counting and destruction must not recurse per level.
    Catalogue tree;
    CatalogueNode* node = nullptr;
    constexpr int kDepth = 200000;
    for (int i = 0; i < kDepth; ++i)
        node = tree.appendNode(node, "n");
    int deepest = 0;
    std::size_t visited = 0;
    tree.forEachDepthFirst([&](const CatalogueNode&, int level) {
        deepest = std::max(deepest, level);
        ++visited;
    });
    EXPECT_EQ(deepest, kDepth - 1);
    EXPECT_EQ(visited, static_cast<std::size_t>(kDepth));
    tree.removeNode(tree.firstTopLevel()->firstChild());
    EXPECT_EQ(tree.nodeCount(), 1u);
    node = tree.firstTopLevel();
    for (int i = 0; i < kDepth; ++i)
        node = tree.appendNode(node, "m");
    EXPECT_EQ(node->level(), kDepth);
    tree.clear();
    EXPECT_TRUE(tree.isEmpty());
}

} // namespace
