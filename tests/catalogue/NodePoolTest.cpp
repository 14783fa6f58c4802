#include "AddressSanitizer.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueFile.h"

#include "TempDirectory.h"
#include "TreeOutline.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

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
