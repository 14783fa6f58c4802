// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/InsertBook.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"

#include "RecordingObserver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vellora;

namespace {

// The tree as indented lines: "  " per level, the text, and "@path" on nodes that have one.
std::vector<std::string> shape(const Catalogue& tree)
{
    std::vector<std::string> lines;
    tree.forEachDepthFirst([&](const CatalogueNode& node, int level) {
        // Two spaces per level, with top-level nodes at level 0: a book in a group under an author
        // is at level 2 and reads "    T@p".
        std::string line(static_cast<std::size_t>(level) * 2, ' ');
        line += node.text();
        if (node.hasPath())
            line.append("@").append(node.path().str());
        lines.push_back(line);
    });
    return lines;
}

// The fields stand in the order in which InsertBook takes them after the tree, so a row of a table
// reads like a call.
struct Book
{
    std::string author, series, title, path;
};

// The books go in one after another, so each meets the tree the earlier ones left. The expected
// lines are in the form that shape() gives, one per node in depth-first order.
struct InsertCase
{
    const char* name;
    std::vector<Book> books;
    std::vector<std::string> expected;
};

class InsertBookCases : public ::testing::TestWithParam<InsertCase>
{
};

TEST_P(InsertBookCases, BuildsTheExpectedTree)
{
    Catalogue tree;
    for (const Book& b : GetParam().books)
        InsertBook(tree, b.author, b.series, b.title, b.path);
    EXPECT_EQ(shape(tree), GetParam().expected);
    // The tree's own count is compared with the lines of the walk, so a node that is counted but
    // not reachable, or the reverse, is noticed.
    EXPECT_EQ(tree.nodeCount(), GetParam().expected.size());
}

// Take BookWithSeriesNameBecomesGroupAndKeepsPathBelow: the first book leaves "S@p1" under A. The
// second names S as its series and matches that leaf, so the leaf gets a child "S" that takes over
// p1, loses its own path, and then receives "T@p2" as its second child.
const InsertCase kInsertCases[] = {
    {"FirstBookMakesAuthorAndLeaf", {{"A", "", "T", "p"}}, {"A", "  T@p"}},
    {"AuthorMatchIgnoresCaseAndKeepsFirstSpelling", {{"Author", "", "T1", "p1"}, {"aUTHOR", "", "T2", "p2"}},
        {"Author", "  T1@p1", "  T2@p2"}},
    {"NewAuthorWithSeriesMakesExactlyThreeNodes", {{"A", "S", "T", "p"}}, {"A", "  S", "    T@p"}},
    {"BookWithSeriesNameBecomesGroupAndKeepsPathBelow", {{"A", "", "S", "p1"}, {"A", "S", "T", "p2"}},
        {"A", "  S", "    S@p1", "    T@p2"}},
    {"GroupWithChildrenTakesNextBookAtItsEnd", {{"A", "S", "T1", "p1"}, {"A", "s", "T2", "p2"}},
        {"A", "  S", "    T1@p1", "    T2@p2"}},
    {"SameTitleNestsUnderFirstBook", {{"A", "", "T", "p1"}, {"A", "", "T", "p2"}, {"A", "", "t", "p3"}},
        {"A", "  T@p1", "    T@p2", "    t@p3"}},
    {"TitleMatchingGroupGoesIntoGroup", {{"A", "S", "T1", "p1"}, {"A", "", "S", "p2"}},
        {"A", "  S", "    T1@p1", "    S@p2"}},
    {"TitleOfBookInsideGroupGoesUnderAuthor", {{"A", "S", "T", "p1"}, {"A", "", "T", "p2"}},
        {"A", "  S", "    T@p1", "  T@p2"}},
    {"EmptyAuthorsShareUnknownAlsoInCapitals", {{"", "", "T1", "p1"}, {"", "", "T2", "p2"}},
        {"Unknown", "  T1@p1", "  T2@p2"}},
    {"EmptyTitlesBecomeSiblingUnknowns", {{"A", "", "", "p1"}, {"A", "", "", "p2"}},
        {"A", "  Unknown@p1", "  Unknown@p2"}},
    {"DuplicatePathsAreAllowed", {{"A", "S", "T", "p"}, {"A", "S", "T", "p"}}, {"A", "  S", "    T@p", "    T@p"}},
    {"SecondDeadEntryNestsUnderFirst", {{"Dead", "", "/x", "/x"}, {"Dead", "", "/x", "/x"}},
        {"Dead", "  /x@/x", "    /x@/x"}},
    {"CyrillicCaseFoldsTogether",
        // "ЁЛКА" and "ёлка" in code page 1251
        {{"\xA8\xCB\xCA\xC0", "", "T1", "p1"}, {"\xB8\xEB\xEA\xE0", "", "T2", "p2"}},
        {"\xA8\xCB\xCA\xC0", "  T1@p1", "  T2@p2"}},
    {"IoDiffersFromIe", {{"\xA8", "", "T1", "p1"}, {"\xC5", "", "T2", "p2"}}, {"\xA8", "  T1@p1", "\xC5", "  T2@p2"}},
    {"TrailingSpaceMakesAnotherAuthor", {{"A", "", "T1", "p1"}, {"A ", "", "T2", "p2"}},
        {"A", "  T1@p1", "A ", "  T2@p2"}},
};

// The case name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits, without spaces.
INSTANTIATE_TEST_SUITE_P(Insertion, InsertBookCases, ::testing::ValuesIn(kInsertCases),
    [](const auto& info) { return std::string(info.param.name); });

// An empty author is looked up as "Unknown" ignoring case, so an existing node in capitals is used
// and keeps its spelling.
TEST(InsertBook, UpperCaseUnknownCollectsEmptyAuthors)
{
    Catalogue tree;
    tree.appendNode(nullptr, "UNKNOWN");
    InsertBook(tree, "", "", "T", "p");
    EXPECT_EQ(shape(tree), (std::vector<std::string> {"UNKNOWN", "  T@p"}));
}

// "Dead" and "Empty" find their nodes by the same caseless match as other authors, so a respelled
// node goes on collecting and no second one appears.
TEST(InsertBook, EditedSpecialAuthorCollectsSpecialEntries)
{
    Catalogue tree;
    tree.appendNode(nullptr, "dEaD");
    tree.appendNode(nullptr, "EMPTY");
    InsertBook(tree, "Dead", "", "/a", "/a");
    InsertBook(tree, "Empty", "", "/b", "/b");
    EXPECT_EQ(shape(tree), (std::vector<std::string> {"dEaD", "  /a@/a", "EMPTY", "  /b@/b"}));
}

// A childless node that matches the series is turned into a group the way a book is, with a copy
// of it placed first. Here it has no path to hand down, so the copy has none either.
TEST(InsertBook, PathlessLeafBecomesGroupWithPathlessCopy)
{
    Catalogue tree;
    CatalogueNode* a = tree.appendNode(nullptr, "A");
    tree.appendNode(a, "S");
    InsertBook(tree, "A", "S", "T", "p");
    EXPECT_EQ(shape(tree), (std::vector<std::string> {"A", "  S", "    S", "    T@p"}));
}

// Once its children are gone, a group cannot be told from a childless leaf, so the next book filed
// there first brings a copy named "S" without a path.
TEST(InsertBook, EmptiedGroupFirstGetsACopyOfItsName)
{
    Catalogue tree;
    InsertBook(tree, "A", "S", "T1", "p1");
    CatalogueNode* group = tree.firstTopLevel()->firstChild();
    tree.removeChildren(group);
    InsertBook(tree, "A", "S", "T2", "p2");
    EXPECT_EQ(shape(tree), (std::vector<std::string> {"A", "  S", "    S", "    T2@p2"}));
}

// Both texts are replaced by "Unknown" in the tree; the replacement must not reach the strings
// that were passed in.
TEST(InsertBook, KeepsCallersStringsAlone)
{
    Catalogue tree;
    const std::string author;
    const std::string title;
    InsertBook(tree, author, "", title, "p");
    EXPECT_TRUE(author.empty());
    EXPECT_TRUE(title.empty());
}

TEST(InsertBook, FailedAllocationKeepsNodesMadeEarlierInTheCall)
{
    Catalogue tree;
    int allowed = 2; // the author and the group, then the book fails
    // The old value is tested and then lowered: 2 and 1 let a node through, 0 refuses the third.
    // The hook belongs to the class and not to this tree, and it refers to a local variable, so it
    // has to be cleared before the test ends.
    Catalogue::setAllocationFailureForTesting([&] { return allowed-- <= 0; });
    try {
        InsertBook(tree, "A", "S", "T", "p");
        // Cleared before FAIL, which returns from the test at once.
        Catalogue::setAllocationFailureForTesting(nullptr);
        FAIL() << "expected a catalogue error";
    } catch (const CatalogueError& e) {
        Catalogue::setAllocationFailureForTesting(nullptr);
        EXPECT_STREQ(e.what(), "Unable to insert an item");
    }
    // The call does not undo its earlier work: the author and the empty group stay, and only the
    // book is absent.
    EXPECT_EQ(shape(tree), (std::vector<std::string> {"A", "  S"}));
}

// What a view hears of each way a book is filed, the book that becomes a group among them.
TEST(InsertBook, ReportsEachNodeItMakesAndThePathItMoves)
{
    // One insertion and the exact calls it causes. "+?" comes before an append and "+" after it,
    // each with the parent, the first and last row, and the parent's child count at that moment;
    // "path X -" says that X has lost its path.
    struct Step
    {
        Book book;
        std::vector<std::string> calls;
    };
    // The steps build on one another in a single tree, so their order matters: "vij" in the fourth
    // matches the book filed by the first.
    const Step steps[] = {
        {{"Gogol", "", "Vij", "/v"}, {"+? <top> 0-0 0", "+ <top> 0-0 1", "+? Gogol 0-0 0", "+ Gogol 0-0 1"}},
        {{"gogol", "Tales", "Nos", "/n"}, {"+? Gogol 1-1 1", "+ Gogol 1-1 2", "+? Tales 0-0 0", "+ Tales 0-0 1"}},
        {{"Gogol", "Tales", "Shinel", "/s"}, {"+? Tales 1-1 1", "+ Tales 1-1 2"}},
        // The book "Vij" becomes the group: a copy of it goes below, its path moves to the copy, then the new book.
        {{"Gogol", "vij", "Vij 2", "/v2"},
            {"+? Vij 0-0 0", "+ Vij 0-0 1", "path Vij -", "path Vij /v", "+? Vij 1-1 1", "+ Vij 1-1 2"}},
        // No series, and a title that is already there: the book goes below it.
        {{"Gogol", "", "Tales", "/t"}, {"+? Tales 2-2 2", "+ Tales 2-2 3"}},
    };
    Catalogue tree;
    vellora::test::RecordingObserver observer(tree);
    tree.setObserver(&observer);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.book.title);
        InsertBook(tree, step.book.author, step.book.series, step.book.title, step.book.path);
        // take() also empties the record, so each step is compared with its own calls alone.
        EXPECT_EQ(observer.take(), step.calls);
    }
    const std::vector<std::string> expected
        = {"Gogol", "  Vij", "    Vij@/v", "    Vij 2@/v2", "  Tales", "    Nos@/n", "    Shinel@/s", "    Tales@/t"};
    EXPECT_EQ(shape(tree), expected);
}

TEST(InsertBook, ManyAuthorsFindTheFirstMatchThroughTheIndex)
{
    // Enough authors for the lookup index to be in use, with case variants and a duplicate author line.
    Catalogue tree;
    for (int i = 0; i < 500; ++i)
        tree.appendNode(nullptr, "Author " + std::to_string(i));
    // It stands at row 500, behind "Author 7" at row 7. A lookup of "author 7" must give the
    // earlier row, also when it goes through the index.
    tree.appendNode(nullptr, "AUTHOR 7"); // a second node with the same folded text
    for (int i = 0; i < 500; ++i)
        InsertBook(tree, "author " + std::to_string(i), "", "T", "p");
    // Still 501, so none of the insertions made a new author. Each of the first 500 has exactly
    // one book, and the duplicate at the end has none.
    ASSERT_EQ(tree.topLevelCount(), 501u);
    for (std::size_t i = 0; i < 500; ++i)
        EXPECT_EQ(tree.topLevel(i)->childCount(), 1u) << i;
    EXPECT_EQ(tree.topLevel(500)->childCount(), 0u);
}

TEST(InsertBook, LookupFollowsEditsRemovalsAndReorders)
{
    Catalogue tree;
    for (int i = 0; i < 100; ++i)
        InsertBook(tree, std::string("A").append(std::to_string(i)), "", "T", "p");
    // Prime the index, then change the tree under it in each way it must notice.
    ASSERT_NE(tree.findChild(nullptr, "a5"), nullptr);
    tree.setText(tree.topLevel(5), "Renamed");
    EXPECT_EQ(tree.findChild(nullptr, "a5"), nullptr);
    EXPECT_EQ(tree.findChild(nullptr, "renamed"), tree.topLevel(5));

    tree.removeNode(tree.topLevel(0));
    // Every row moves up by one: "A1" was at row 1 and is now at row 0. An index that still held
    // the old rows would give the wrong node.
    EXPECT_EQ(tree.findChild(nullptr, "a1"), tree.topLevel(0));
    EXPECT_EQ(tree.findChild(nullptr, "a0"), nullptr);

    // The new order must name each child exactly once, or reorderChildren throws. The loop tests
    // the unsigned counter before lowering it, so it includes row 0 and then stops.
    std::vector<CatalogueNode*> reversed;
    for (std::size_t i = tree.topLevelCount(); i-- > 0;)
        reversed.push_back(tree.topLevel(i));
    tree.reorderChildren(nullptr, reversed);
    // 99 authors are left, and "A99" goes from row 98 to row 0. The next check asks the node
    // itself, whose own row must have followed the move.
    EXPECT_EQ(tree.findChild(nullptr, "a99"), tree.topLevel(0));
    EXPECT_EQ(tree.findChild(nullptr, "A99")->row(), 0);
}

} // namespace
