// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/Sorting.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueObserver.h"
#include "storage/CatalogueFile.h"

#include "RecordingObserver.h"
#include "catalogue/Comparisons.h"
#include "catalogue/InsertBook.h"

#include "SmallStack.h"
#include "TempDirectory.h"
#include "TreeOutline.h"
#include "text/Cp1251.h"

#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <pthread.h>
#include <stdlib.h>

using namespace vellora;
using vellora::test::RecordingObserver;
using vellora::test::runOnSmallStack;

namespace {

// Depth first, a TAB per level, the text, and the path in brackets when the node has one.
std::string outline(const Catalogue& tree)
{
    return vellora::test::outline(tree, true);
}

// Reduces a three-way result to -1, 0 or 1, since string comparisons promise only the sign. For 7
// it gives 1 - 0 = 1, for -7 it gives 0 - 1 = -1.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

// Ranks two texts by comparing their sort keys as plain strings. The tests hold this to the same
// answer as compareNames, so a change to either one must be made in both.
int keyOrder(std::string_view a, std::string_view b)
{
    return sign(nameSortKey(a).compare(nameSortKey(b)));
}

// ---- Name order ---------------------------------------------------------------------------------------------

// Strictly ascending in the name order.
const std::vector<std::string> kAscendingNames = {
    "",
    "-", // only a hyphen: ties with the empty text, then loses on the removed byte
    " ", " x",
    "!x", // punctuation after space, both before digits
    "1",
    "10", // digits one by one
    "2", "9", "ab",
    "a\x01"
    "b", // control bytes pass like hyphens, the fewest removed first, then bytes decide
    "a'b", "a-b", "Ab", "abc", "apple", "Apple", "APPLE", "Banana", "cherry", "coma", "coop", "co'op", "co-op", "Co-op",
    "zeta",
    "\xE0\xE1\xE2", // абв: Cyrillic after Latin
    "\xE5\xEB\xFC", // ель
    "\xC5\xEB\xFC", // Ель
    "\xB8\xEB\xFC", // ёль: the accent decides before the case
    "\xA8\xEB\xFC", // Ёль
    "\xE6\xE0\xF0", // жар
};

TEST(NameOrder, OrdersTextsLikeTheLocaleNameOrder)
{
    // Each entry meets each other one in both directions, and itself, so the expected result
    // follows from the positions alone. A new entry must therefore go exactly where it ranks, and
    // must not repeat one already there.
    for (std::size_t i = 0; i < kAscendingNames.size(); ++i) {
        for (std::size_t j = 0; j < kAscendingNames.size(); ++j) {
            const std::string& a = kAscendingNames[i];
            const std::string& b = kAscendingNames[j];
            SCOPED_TRACE("'" + a + "' vs '" + b + "'");
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(sign(compareNames(a, b)), expected);
            EXPECT_EQ(keyOrder(a, b), expected);
        }
    }
}

TEST(NameOrder, SortKeyOrderEqualsTheComparisonOnRandomTexts)
{
    // Bytes drawn mostly from the ones the order treats specially, so that ties and tie-breaks are common.
    const std::string alphabet = std::string("aAbB-'\x96\x97\xAD\x01\x1F\x7F \t\xA8\xB8\xC5\xE5", 19) + '\0';
    // The fixed seed makes a failing pair come back on the next run.
    std::mt19937 random(20240501);
    // Texts of at most five bytes, the empty one included, make equal pairs and near ties frequent
    // enough to reach the last tie-break.
    std::uniform_int_distribution<int> length(0, 5);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    // One draw in five takes a byte from the whole range, so bytes outside the alphabet are
    // covered too.
    std::uniform_int_distribution<int> coin(0, 4);
    const auto text = [&] {
        std::string t;
        for (int n = length(random); n > 0; --n)
            t.push_back(coin(random) == 0 ? static_cast<char>(anyByte(random)) : alphabet[pick(random)]);
        return t;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string a = text();
        const std::string b = text();
        const int compared = sign(compareNames(a, b));
        // The texts may hold control bytes and NUL, which PrintToString writes as escapes, so the
        // failing pair can be read and copied.
        ASSERT_EQ(keyOrder(a, b), compared) << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
        // Swapping the arguments must turn the sign around; a sort relies on this when it compares
        // a pair in either direction.
        ASSERT_EQ(sign(compareNames(b, a)), -compared);
        ASSERT_EQ(compared == 0, a == b); // the tie-break leaves no two different texts equal
    }
}

TEST(NameOrder, DecodesEveryByteAsTheWindows1251Table)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("windows-1251", &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // ICU's converter is the reference here, so the hand-written table is checked for all 256
    // bytes and not just the letters.
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const char in = static_cast<char>(byte);
        UChar out[4] = {};
        // ICU functions do nothing when the status they are given already holds a failure, so each
        // byte starts with a cleared one.
        status = U_ZERO_ERROR;
        const int32_t length = ucnv_toUChars(converter, out, 4, &in, 1, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        // One byte must give exactly one UTF-16 unit, or comparing out[0] alone would not cover
        // the whole result.
        ASSERT_EQ(length, 1);
        EXPECT_EQ(cp1251ToUnicode(static_cast<unsigned char>(byte)), out[0]);
    }
    ucnv_close(converter);
}

// ---- File-name order ----------------------------------------------------------------------------------------

struct FileNameCase
{
    std::string textA;
    const char* pathA; // nullptr: no path
    std::string textB;
    const char* pathB;
    // The exact result for (a, b), not only its sign; the swapped call must give its negative.
    int expected;
};

TEST(FileNameOrder, ComparesPathsWhenBothHaveOneElseTextsByUnsignedBytes)
{
    const FileNameCase cases[] = {
        {"B", nullptr, "a", nullptr, -1},
        {"a", nullptr, "z", nullptr, -1}, // exactly -1, not the distance between the bytes
        {"z", nullptr, "\xC0", nullptr, -1}, // Latin before Cyrillic
        {"\xA8", nullptr, "\xC0", nullptr, -1}, // Ё before А
        {"\xB8", nullptr, "\xC0", nullptr, -1}, // ё before А
        {"\xFF", nullptr, "\x7F", nullptr, 1}, // unsigned: 0xFF is the largest byte
        {"ab", nullptr, "abc", nullptr, -1}, {"same", nullptr, "same", nullptr, 0},
        {"z", "/books/a.txt", "a", "/books/b.txt", -1}, {"x", "/books/Z.txt", "x", "/books/a.txt", -1},
        {"x", "/books/sub/a.txt", "x", "/books/a.txt", 1}, {"x", "/p", "y", "/p", 0},
        {"a", "/z", "b", nullptr, -1}, // one without a path: the texts decide
        {"c", nullptr, "b", "/a", 1}, {"a", "", "b", "", 0}, // an empty path is still a path
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.textA + " | " + c.textB);
        Catalogue tree;
        // A null path makes a node without one, while "" still goes through appendBook. The pair
        // of empty paths thus compares as equal paths, 0, though the texts "a" and "b" differ.
        CatalogueNode* a = c.pathA ? tree.appendBook(nullptr, c.textA, c.pathA) : tree.appendNode(nullptr, c.textA);
        CatalogueNode* b = c.pathB ? tree.appendBook(nullptr, c.textB, c.pathB) : tree.appendNode(nullptr, c.textB);
        // Compared without sign(), so CompareByFileName has to return -1, 0 or 1 itself. A byte
        // difference such as 'a' - 'z' = -25 would fail.
        EXPECT_EQ(CompareByFileName(*a, *b), c.expected);
        EXPECT_EQ(CompareByFileName(*b, *a), -c.expected);
    }
}

// ---- Sorting ------------------------------------------------------------------------------------------------

void buildUnsorted(Catalogue& tree)
{
    // Names and paths disagree on purpose: zeta has 1.txt and alpha has 2.txt, so the name order
    // puts alpha first and the path order zeta. A sort using the wrong key shows in the outline.
    CatalogueNode* cherry = tree.appendNode(nullptr, "cherry");
    tree.appendBook(cherry, "zeta", "/lib/c/1.txt");
    tree.appendBook(cherry, "alpha", "/lib/c/2.txt");
    CatalogueNode* banana = tree.appendNode(nullptr, "Banana");
    CatalogueNode* series = tree.appendNode(banana, "Series");
    tree.appendBook(series, "Two", "/lib/b/2.txt");
    tree.appendBook(series, "One", "/lib/b/1.txt");
    tree.appendBook(banana, "Alone", "/lib/b/0.txt");
    // Differs from the next author only in case and has no children, so the outline shows which of
    // the two moved. By name "apple" comes before "Apple"; by bytes "Apple" leads, with "Banana"
    // between them.
    tree.appendNode(nullptr, "Apple");
    CatalogueNode* apple = tree.appendNode(nullptr, "apple");
    tree.appendBook(apple, "b", "/lib/a/1.txt");
    tree.appendBook(apple, "a", "/lib/a/2.txt");
}

TEST(Sorting, SortTreeByNameOrdersEveryLevelAndMovesSubtreesAlong)
{
    Catalogue tree;
    buildUnsorted(tree);
    SortTree(tree, CompareByName);
    EXPECT_EQ(outline(tree),
        "apple\n"
        "\ta [/lib/a/2.txt]\n"
        "\tb [/lib/a/1.txt]\n"
        "Apple\n"
        "Banana\n"
        "\tAlone [/lib/b/0.txt]\n"
        "\tSeries\n"
        "\t\tOne [/lib/b/1.txt]\n"
        "\t\tTwo [/lib/b/2.txt]\n"
        "cherry\n"
        "\talpha [/lib/c/2.txt]\n"
        "\tzeta [/lib/c/1.txt]\n");
}

TEST(Sorting, SortTreeByFileNameUsesPathsBetweenBooksAndTextsOtherwise)
{
    Catalogue tree;
    buildUnsorted(tree);
    SortTree(tree, CompareByFileName);
    // Authors by their bytes (capitals first); within cherry the paths reverse the text order; Banana's group is
    // ranked against its book by the texts.
    EXPECT_EQ(outline(tree),
        "Apple\n"
        "Banana\n"
        "\tAlone [/lib/b/0.txt]\n"
        "\tSeries\n"
        "\t\tOne [/lib/b/1.txt]\n"
        "\t\tTwo [/lib/b/2.txt]\n"
        "apple\n"
        "\tb [/lib/a/1.txt]\n"
        "\ta [/lib/a/2.txt]\n"
        "cherry\n"
        "\tzeta [/lib/c/1.txt]\n"
        "\talpha [/lib/c/2.txt]\n");
}

TEST(Sorting, SortByFileNameAfterReloadOrdersByTexts)
{
    const vellora::test::TempDirectory dir;
    const std::string file = dir.pathOf("Vellora.dat");
    Catalogue tree;
    buildUnsorted(tree);
    SaveCatalogue(tree, file);
    Catalogue loaded;
    LoadCatalogue(loaded, file);

    // The reloaded nodes have no paths, as the outline without brackets shows, so the texts
    // decide: alpha now precedes zeta, the reverse of the same sort on the tree before it was
    // saved.
    SortTree(loaded, CompareByFileName);
    EXPECT_EQ(outline(loaded),
        "Apple\n"
        "Banana\n"
        "\tAlone\n"
        "\tSeries\n"
        "\t\tOne\n"
        "\t\tTwo\n"
        "apple\n"
        "\ta\n"
        "\tb\n"
        "cherry\n"
        "\talpha\n"
        "\tzeta\n");
}

TEST(Sorting, SortLevelReordersOnlyTheDirectChildren)
{
    Catalogue tree;
    CatalogueNode* author = tree.appendNode(nullptr, "Author");
    CatalogueNode* book = tree.appendBook(author, "Tale", "/t1");
    tree.appendBook(book, "Tale 3", "/t3");
    tree.appendBook(book, "Tale 2", "/t2");
    CatalogueNode* group = tree.appendNode(author, "Group");
    tree.appendNode(group, "z");
    tree.appendNode(group, "y");
    tree.appendNode(nullptr, "Before"); // another top-level node, which must stay after Author

    // Both children of Author hold children in the wrong order, z before y and Tale 3 before Tale
    // 2. They must stay that way, which shows that the sort does not go down a level.
    SortLevel(tree, author, CompareByName);
    EXPECT_EQ(outline(tree),
        "Author\n"
        "\tGroup\n"
        "\t\tz\n"
        "\t\ty\n"
        "\tTale [/t1]\n"
        "\t\tTale 3 [/t3]\n"
        "\t\tTale 2 [/t2]\n"
        "Before\n");

    SortLevel(tree, book, CompareByName); // a book holding nested books orders them
    EXPECT_EQ(book->child(0)->text(), "Tale 2");
    EXPECT_EQ(book->child(1)->text(), "Tale 3");

    const std::string before = outline(tree);
    SortLevel(tree, book->child(0), CompareByName); // no children: nothing changes
    EXPECT_EQ(outline(tree), before);

    // A null parent stands for the top level.
    SortLevel(tree, nullptr, CompareByName);
    EXPECT_EQ(tree.topLevel(0)->text(), "Author");
    EXPECT_EQ(tree.topLevel(1)->text(), "Before");
    EXPECT_EQ(group->child(0)->text(), "z"); // the top level alone
}

TEST(Sorting, EqualNamesKeepTheirOrder)
{
    Catalogue tree;
    CatalogueNode* first = tree.appendNode(nullptr, "Same");
    tree.appendNode(nullptr, "Other");
    CatalogueNode* second = tree.appendNode(nullptr, "Same");
    tree.appendNode(second, "child");
    SortTree(tree, CompareByName);
    EXPECT_EQ(tree.topLevel(0)->text(), "Other");
    // Nodes are compared by address, because both texts read "Same" and an exchange of the two
    // would not show in them.
    EXPECT_EQ(tree.topLevel(1), first);
    EXPECT_EQ(tree.topLevel(2), second);
}

TEST(Sorting, BookAddedAfterASortGoesToTheEndOfItsLevel)
{
    Catalogue tree;
    InsertBook(tree, "Lermontov", "", "Mtsyri", "/l/m.txt");
    InsertBook(tree, "Gogol", "", "Vij", "/g/v.txt");
    SortTree(tree, CompareByName);
    // Aksakov ranks before Gogol by name but lands last: an insertion appends and does not look
    // for the sorted place. The next book joins the Gogol already there, after Vij, although Nos
    // ranks first.
    InsertBook(tree, "Aksakov", "", "Childhood", "/a/c.txt");
    InsertBook(tree, "Gogol", "", "Nos", "/g/n.txt");
    EXPECT_EQ(outline(tree),
        "Gogol\n"
        "\tVij [/g/v.txt]\n"
        "\tNos [/g/n.txt]\n"
        "Lermontov\n"
        "\tMtsyri [/l/m.txt]\n"
        "Aksakov\n"
        "\tChildhood [/a/c.txt]\n");
}

TEST(Sorting, SortTreeIsOneLayoutChangeForObservers)
{
    Catalogue tree;
    buildUnsorted(tree);
    RecordingObserver observer(tree);
    // Attached once the tree is built, so that the appends leave no calls in the record.
    tree.setObserver(&observer);
    const std::size_t nodes = tree.nodeCount();
    SortTree(tree, CompareByName);
    // One announcement and one completion for the whole tree, though several levels are reordered.
    // An observer would otherwise have to handle each level's change on its own.
    const std::vector<std::string> expected = {"layout? tree", "layout tree"};
    EXPECT_EQ(observer.calls, expected);
    EXPECT_EQ(tree.nodeCount(), nodes);
}

TEST(Sorting, SortLevelReportsALayoutChangeOfThatParentAlone)
{
    Catalogue tree;
    buildUnsorted(tree);
    RecordingObserver observer(tree);
    tree.setObserver(&observer);
    CatalogueNode* parent = nullptr;
    // Picks the first top-level node with at least two children, since a single child leaves
    // nothing to reorder. In this tree that is cherry, at row 0.
    for (std::size_t row = 0; row < tree.topLevelCount() && !parent; ++row) {
        if (tree.topLevel(row)->childCount() > 1)
            parent = tree.topLevel(row);
    }
    ASSERT_NE(parent, nullptr);

    SortLevel(tree, parent, CompareByName);
    SortLevel(tree, nullptr, CompareByName);
    const std::string name(parent->text());
    const std::vector<std::string> expected = {"layout? " + name, "layout " + name, "layout? <top>", "layout <top>"};
    EXPECT_EQ(observer.calls, expected);
}

// Takes the top-level nodes in row order. Callers sort the result by address before comparing,
// which turns it into a check that no node is lost or doubled, whatever the order.
std::vector<CatalogueNode*> topLevelNodes(const Catalogue& tree)
{
    std::vector<CatalogueNode*> nodes;
    for (std::size_t row = 0; row < tree.topLevelCount(); ++row)
        nodes.push_back(tree.topLevel(row));
    return nodes;
}

// Claims a < b and b < a at once, which no real order can satisfy.
int alwaysLess(const CatalogueNode&, const CatalogueNode&)
{
    return -1;
}

int alwaysGreater(const CatalogueNode&, const CatalogueNode&)
{
    return 1;
}

// Answers by a hash of the joined texts: remainders 0, 1 and 2 become -1, 0 and 1. "a|b" and "b|a"
// hash separately, so swapped arguments need not give opposite results, yet the same call repeats
// its answer within a run.
int byHashOfBoth(const CatalogueNode& a, const CatalogueNode& b)
{
    return static_cast<int>(std::hash<std::string> {}(std::string(a.text()) + "|" + std::string(b.text())) % 3) - 1;
}

TEST(Sorting, InconsistentComparisonsEndAndKeepEveryNode)
{
    const NodeComparison comparisons[] = {CompareByFileName, alwaysLess, alwaysGreater, byHashOfBoth};
    for (const NodeComparison compare : comparisons) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(seed);
            std::mt19937 random(seed);
            // Sizes from 0 to 300 let the seeds cover both short levels and long ones.
            std::uniform_int_distribution<int> size(0, 300);
            // Drawn as int and cast back, because the standard does not define
            // uniform_int_distribution for char.
            std::uniform_int_distribution<int> letter('a', 'z');
            std::uniform_int_distribution<int> coin(0, 1);
            Catalogue tree;
            for (int n = size(random); n > 0; --n) {
                // Texts and paths in unrelated orders: on this mixed level CompareByFileName runs in circles.
                const std::string text(1, static_cast<char>(letter(random)));
                if (coin(random))
                    tree.appendBook(nullptr, text, std::string("/").append(1, static_cast<char>(letter(random))));
                else
                    tree.appendNode(nullptr, text);
            }
            std::vector<CatalogueNode*> before = topLevelNodes(tree);
            SortLevel(tree, nullptr, compare);
            std::vector<CatalogueNode*> after = topLevelNodes(tree);
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            EXPECT_EQ(after, before);
            // Every node was appended at the top level, so the tree's count must equal the number
            // of top-level nodes.
            EXPECT_EQ(tree.nodeCount(), before.size());
        }
    }
}

TEST(Sorting, CircleOfFileNameResultsSortsWithoutLosingANode)
{
    Catalogue tree;
    // a < b and b < c by their texts, but c < a by their paths.
    CatalogueNode* a = tree.appendBook(nullptr, "a", "/z");
    CatalogueNode* b = tree.appendNode(nullptr, "b");
    CatalogueNode* c = tree.appendBook(nullptr, "c", "/a");
    ASSERT_EQ(CompareByFileName(*a, *b), -1);
    ASSERT_EQ(CompareByFileName(*b, *c), -1);
    ASSERT_EQ(CompareByFileName(*c, *a), -1);
    // No arrangement satisfies all three results, so the test asks only that the sort ends with
    // the same three nodes.
    SortTree(tree, CompareByFileName);
    std::vector<CatalogueNode*> after = topLevelNodes(tree);
    std::sort(after.begin(), after.end());
    std::vector<CatalogueNode*> expected = {a, b, c};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
}

// A tree large enough for the sorts to share their work among threads and to sort its top level in parts, with
// texts that tie often (case, hyphens, duplicates) and levels where every node has a path or none has. Now and then
// an author has a long list of books, at and around the sizes where the name order turns from comparing texts to
// collation keys.
void buildLarge(Catalogue& tree)
{
    std::mt19937 random(1234);
    const std::string alphabet = "aAbB-' \xE0\xC0\xB8\xA8";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(1, 6);
    std::uniform_int_distribution<int> children(0, 3);
    const auto text = [&] {
        std::string t;
        for (int n = length(random); n > 0; --n)
            t.push_back(alphabet[pick(random)]);
        return t;
    };
    const int longLists[] = {15, 16, 17, 63, 64, 65, 200};
    for (int a = 0; a < 40000; ++a) {
        CatalogueNode* author = tree.appendNode(nullptr, text());
        const int books = a % 1000 == 7 ? longLists[(a / 1000) % std::size(longLists)] : children(random);
        for (int c = books; c > 0; --c) {
            const std::string title = text();
            if (a % 2)
                tree.appendBook(author, title, "/l/" + text());
            else
                tree.appendNode(author, title);
        }
    }
}

// What each sort must give: every level as a stable sort by the comparison itself puts it.
void sortByTheComparison(Catalogue& tree, NodeComparison compare)
{
    std::vector<CatalogueNode*> parents;
    // The parents are collected first, so that no level is reordered while the walk over the tree
    // is still under way.
    tree.forEachParent([&parents](CatalogueNode* parent) { parents.push_back(parent); });
    for (CatalogueNode* parent : parents) {
        std::vector<CatalogueNode*> order;
        for (std::size_t row = 0; row < tree.childCount(parent); ++row)
            order.push_back(tree.child(parent, row));
        std::stable_sort(order.begin(), order.end(),
            [compare](const CatalogueNode* a, const CatalogueNode* b) { return compare(*a, *b) < 0; });
        // The new order must hold each child of this parent exactly once, which it does because it
        // is a rearrangement of the rows just read.
        tree.reorderChildren(parent, order);
    }
}

TEST(Sorting, LargeTreesSortAsAStableSortByTheComparisonDoes)
{
    for (const NodeComparison compare : {CompareByName, CompareByFileName}) {
        SCOPED_TRACE(compare == CompareByName ? "by name" : "by file name");
        Catalogue sorted;
        buildLarge(sorted);
        SortTree(sorted, compare);
        Catalogue expected;
        buildLarge(expected);
        sortByTheComparison(expected, compare);
        // Compared whole: a diff of some 100,000 lines would take longer than the test.
        ASSERT_TRUE(outline(sorted) == outline(expected));
    }
}

TEST(Sorting, SortTreeReachesEveryLevelOfAVeryDeepTree)
{
    constexpr int kDepth = 100000;
    // Starts at -1 so that the test cannot pass if the work on the small stack ends before the
    // check begins.
    int misplaced = -1;
    int levels = 0;
    // The tree lives inside the call, so building, sorting and destroying it all run on the small
    // stack. Recursion by level in any of them would go 100,000 calls deep.
    ASSERT_NO_THROW(runOnSmallStack([&] {
        // Every level holds a leaf "b" and then "a", which carries the chain on.
        Catalogue tree;
        CatalogueNode* node = nullptr;
        for (int i = 0; i < kDepth; ++i) {
            tree.appendNode(node, "b");
            node = tree.appendNode(node, "a");
        }
        SortTree(tree, CompareByName);
        misplaced = 0;
        // Follows the first child of each level, which after a correct sort is the "a" that
        // carries the chain. At an unsorted level it meets the leaf "b" instead, counts it as
        // misplaced and stops, leaving levels short of kDepth.
        for (CatalogueNode* n = tree.firstTopLevel(); n; n = n->firstChild()) {
            ++levels;
            const CatalogueNode* sibling = n->nextSibling();
            if (n->text() != "a" || !sibling || sibling->text() != "b")
                ++misplaced;
            if (!n->hasChildren())
                break;
        }
    }));
    EXPECT_EQ(misplaced, 0);
    EXPECT_EQ(levels, kDepth);
}

} // namespace
