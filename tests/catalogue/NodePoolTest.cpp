// SPDX-License-Identifier: GPL-3.0-or-later

#include "AddressSanitizer.h"
#include "BlockPool.h"
#include "catalogue/Catalogue.h"
#include "catalogue/InsertBook.h"
#include "catalogue/MemoryUse.h"
#include "storage/CatalogueFile.h"

#include "TempDirectory.h"
#include "TreeOutline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace vellora;
using vellora::test::outline;

namespace {

// More nodes than one slab of the pool holds, with texts kept in place and on the heap, and paths.
void buildLarge(Catalogue& tree)
{
    for (int a = 0; a < 400; ++a) {
        CatalogueNode* author = tree.appendNode(nullptr, std::string("Author ").append(std::to_string(a)));
        for (int b = 0; b < 120; ++b) {
            const std::string title
                = std::string(b % 3 ? "T" : "A title long enough for a block ").append(std::to_string(b));
            if (b % 10 == 0)
                tree.appendNode(tree.appendNode(author, title), "Volume");
            else
                tree.appendBook(author, title, std::string("/books/").append(std::to_string(a * 1000 + b)));
        }
    }
}

struct RemoveAllCase
{
    const char* name;
    std::function<void(Catalogue&)> removeAll;
};

// Under AddressSanitizer this runs on the pool with its freed blocks poisoned: a node used after its removal, or
// a freed block handed out twice, stops the test.
TEST(NodePool, RemovingEverythingAndLoadingAgainGivesTheSameTree)
{
    vellora::test::TempDirectory dir;
    const std::string file = dir.pathOf("Vellora.dat");
    std::string expected;
    {
        Catalogue tree;
        buildLarge(tree);
        SaveCatalogue(tree, file);
        expected = outline(tree); // the file keeps texts only
    }
    const RemoveAllCase cases[] = {
        {"removeChildren of the top level", [](Catalogue& tree) { tree.removeChildren(nullptr); }},
        {"removeNode of every top-level node, last first",
            [](Catalogue& tree) {
                while (!tree.isEmpty())
                    tree.removeNode(tree.topLevel(tree.topLevelCount() - 1));
            }},
        {"clear", [](Catalogue& tree) { tree.clear(); }},
    };
    Catalogue tree;
    LoadCatalogue(tree, file);
    const std::size_t nodes = tree.nodeCount();
    // Compared whole: a diff of some 50,000 lines would take longer than the test.
    ASSERT_TRUE(outline(tree) == expected);
    for (const RemoveAllCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.removeAll(tree);
        EXPECT_TRUE(tree.isEmpty());
        EXPECT_EQ(tree.nodeCount(), 0u);
        LoadCatalogue(tree, file);
        EXPECT_EQ(tree.nodeCount(), nodes);
        EXPECT_TRUE(outline(tree) == expected);
    }
}

// Nodes name their parents by pool handles: every block, in any slab, must come back from its handle, and no two
// blocks may share one.
TEST(NodePool, EveryBlockComesBackFromItsHandle)
{
    std::vector<std::pair<void*, std::size_t>> blocks;
    std::set<std::uint32_t> handles;
    // More than a few slabs' worth, in every size the pool keeps.
    for (std::size_t i = 0; i < 60000; ++i) {
        const std::size_t size = 8 + (i * 8) % blockPool::kLargestPooled;
        void* block = blockPool::allocate(size);
        blocks.emplace_back(block, size);
        const std::uint32_t handle = blockPool::handleOf(block);
        EXPECT_NE(handle, 0u);
        EXPECT_EQ(blockPool::blockAt(handle), block);
        EXPECT_TRUE(handles.insert(handle).second) << i;
    }
    EXPECT_EQ(blockPool::handleOf(nullptr), 0u);
    EXPECT_EQ(blockPool::blockAt(0), nullptr);
    for (const auto& [block, size] : blocks)
        blockPool::release(block, size);
}

// What the memory figures count is what the tree took from the pool, and a tree gives all of it back when it goes.
TEST(NodePool, ATreeGivesBackEveryBlockItTook)
{
    const std::size_t before = blockPool::usage().liveBytes;
    CatalogueMemory memory;
    {
        Catalogue tree;
        // Books with paths, groups, long and short texts, and lists searched (fingerprints, a table) or not.
        for (int b = 0; b < 3000; ++b) {
            const std::string author = "Author " + std::to_string(b % 40);
            const std::string series = b % 3 ? std::string() : "Series " + std::to_string(b % 5);
            const std::string title = (b % 4 ? "T" : "A title long enough for a block of its own ") + std::to_string(b);
            InsertBook(tree, author, series, title, "/library/" + std::to_string(b) + ".txt");
        }
        tree.setText(tree.topLevel(0), "A renamed author with a longer text");
        tree.removeNode(tree.topLevel(1));
        memory = measureMemory(tree);
        EXPECT_EQ(memory.nodes, tree.nodeCount() + 1); // and the hidden root
        // Blocks too large for the pool come from the system's allocator; the rest must be exactly the pool's.
        EXPECT_GT(memory.largeBlocks, 0u);
        // The books' folders are blocks of the pool too.
        EXPECT_GT(memory.pathFolders, 0u);
        EXPECT_EQ(blockPool::usage().liveBytes - before,
            memory.total() - memory.largeBlockBytes + memory.pathFolderBytes);
        EXPECT_GT(memory.pathBlocks, 0u);
        EXPECT_GT(memory.indexes + memory.fingerprintedLists, 0u);
    }
    EXPECT_EQ(blockPool::usage().liveBytes, before);
}

#if defined(VELLORA_ADDRESS_SANITIZER)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The checks above are only as good as the poisoning: a removed node and the gap after a live one must be
// unreadable to the sanitizer.
TEST(NodePoolDeathTest, SanitizerSeesRemovedNodesAndTheGapsBetweenNodes)
{
    if (!kAddressSanitizer)
        GTEST_SKIP() << "needs a build with AddressSanitizer";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Catalogue tree;
    CatalogueNode* live = tree.appendNode(nullptr, "live");
    CatalogueNode* removed = tree.appendNode(nullptr, "removed");
    tree.removeNode(removed);
    volatile int row = 0;
    EXPECT_DEATH(row = removed->row(), "use-after-poison");
    const volatile char* pastLive = reinterpret_cast<const volatile char*>(live) + sizeof(CatalogueNode);
    EXPECT_DEATH((void)*pastLive, "use-after-poison");
    EXPECT_EQ(row, 0);
    EXPECT_EQ(live->text(), "live");
}

} // namespace
