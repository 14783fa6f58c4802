// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/NodeSearch.h"
#include "catalogue/Catalogue.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace vellora;

namespace {

// Checks text search over a catalogue tree: a typed string becomes a NodeNeedle, findNode walks
// the nodes depth first from a start in either direction, and a SearchHit reports the node found
// and whether the walk passed an end of the tree. The fixture tests run on a small tree that is
// built anew for each of them, so nodes appended by one test don't disturb the next. The needle
// tests leave the tree out and match single texts, by table and against a plain reference search.
// The last two tests compare the stepping functions with the tree's own walk and search a very
// deep chain.
std::string textOf(const SearchHit& hit)
{
    // A miss has no node to read, so it becomes a text that none of the expected titles equals,
    // and a failed comparison stays readable.
    return hit.node ? std::string(hit.node->text()) : std::string("(none)");
}

// Authors, groups and books, as a catalogue holds them; "ar" occurs in four texts across three levels.
class NodeSearchTest : public ::testing::Test
{
protected:
    // The depth-first order is Tolstoy, War and Peace, Resurrection, Chekhov, Plays, The Cherry
    // Orchard, Uncle Vanya, Ward No. 6, Gogol, Taras Bulba. The expected lists below depend on it,
    // so a node added here with "ar" in its text changes them.
    void SetUp() override
    {
        CatalogueNode* tolstoy = tree.appendNode(nullptr, "Tolstoy");
        war = tree.appendBook(tolstoy, "War and Peace", "/books/war.txt");
        tree.appendBook(tolstoy, "Resurrection", "/books/res.txt");
        CatalogueNode* chekhov = tree.appendNode(nullptr, "Chekhov");
        CatalogueNode* plays = tree.appendNode(chekhov, "Plays");
        cherry = tree.appendBook(plays, "The Cherry Orchard", "/books/cherry.txt");
        tree.appendBook(plays, "Uncle Vanya", "/books/vanya.txt");
        tree.appendBook(chekhov, "Ward No. 6", "/books/ward.txt");
        gogol = tree.appendNode(nullptr, "Gogol");
        last = tree.appendBook(gogol, "Taras Bulba", "/books/taras.txt");
    }

    // Unless told otherwise the start itself is passed over at first, as for a "find next".
    SearchHit find(const CatalogueNode* start, const std::string& typed, SearchDirection direction,
        SearchStart from = SearchStart::AfterNode)
    {
        return findNode(tree, start, NodeNeedle::fromUtf8(typed), direction, from);
    }

    Catalogue tree;
    // These point into the tree above. war and last are the first and the last node holding "ar",
    // and cherry lies between them, so a search from cherry meets hits on both sides before it
    // wraps.
    CatalogueNode* war = nullptr;
    CatalogueNode* cherry = nullptr;
    CatalogueNode* gogol = nullptr;
    CatalogueNode* last = nullptr;
};

TEST_F(NodeSearchTest, StepsForwardInDepthFirstOrderAndWrapsOnce)
{
    // The flag belongs to one call, not to the whole series: only the step from Taras Bulba to War
    // and Peace passes the end, and the next step from there reports false again.
    const std::vector<std::pair<std::string, bool>> expected = {{"Ward No. 6", false}, {"Taras Bulba", false},
        {"War and Peace", true}, {"The Cherry Orchard", false}, {"Ward No. 6", false}};
    const CatalogueNode* at = cherry;
    for (const auto& [text, wrapped] : expected) {
        const SearchHit hit = find(at, "ar", SearchDirection::Forward);
        // This has to stop the test on a miss: a null node carried into the next round would mean
        // a search without a start.
        ASSERT_EQ(textOf(hit), text);
        EXPECT_EQ(hit.wrapped, wrapped) << text;
        at = hit.node;
    }
}

TEST_F(NodeSearchTest, StepsBackwardInReverseOrderAndWraps)
{
    // The same four hits in reverse, with the wrap now between the first and the last of them. The
    // needle is in capitals here, so the case fold is used on the way too.
    const std::vector<std::pair<std::string, bool>> expected
        = {{"War and Peace", false}, {"Taras Bulba", true}, {"Ward No. 6", false}, {"The Cherry Orchard", false}};
    const CatalogueNode* at = cherry;
    for (const auto& [text, wrapped] : expected) {
        const SearchHit hit = find(at, "AR", SearchDirection::Backward);
        ASSERT_EQ(textOf(hit), text);
        EXPECT_EQ(hit.wrapped, wrapped) << text;
        at = hit.node;
    }
}

TEST_F(NodeSearchTest, WithoutAStartCoversTheTreeFromItsEndWithoutWrapping)
{
    SearchHit hit = find(nullptr, "ar", SearchDirection::Forward);
    EXPECT_EQ(textOf(hit), "War and Peace");
    EXPECT_FALSE(hit.wrapped);
    hit = find(nullptr, "ar", SearchDirection::Backward);
    EXPECT_EQ(textOf(hit), "Taras Bulba");
    EXPECT_FALSE(hit.wrapped);
    // The very last node and the very first are reached.
    EXPECT_EQ(find(nullptr, "bulba", SearchDirection::Forward).node, last);
    // Tolstoy is the first node of all, so the backward walk has to go through the whole tree to
    // reach it.
    EXPECT_EQ(textOf(find(nullptr, "tolstoy", SearchDirection::Backward)), "Tolstoy");
}

TEST_F(NodeSearchTest, TheStartCountsWhileTypingAndComesLastWhenAskedForTheNext)
{
    // Typing "War" after "Wa" keeps the node shown.
    EXPECT_EQ(find(war, "war", SearchDirection::Forward, SearchStart::AtNode).node, war);
    // "Ward" contains "war", so with the start passed over the next hit is a different node.
    EXPECT_EQ(textOf(find(war, "war", SearchDirection::Forward)), "Ward No. 6");
    // The only match is the start: asked for the next, the search goes round and finds it again.
    const SearchHit alone = find(gogol, "gogol", SearchDirection::Forward);
    EXPECT_EQ(alone.node, gogol);
    EXPECT_TRUE(alone.wrapped);
    const SearchHit back = find(gogol, "gogol", SearchDirection::Backward);
    EXPECT_EQ(back.node, gogol);
    EXPECT_TRUE(back.wrapped);
    // A start that is a candidate and does not match is not looked at twice.
    EXPECT_EQ(find(gogol, "tolstoy", SearchDirection::Forward, SearchStart::AtNode).node, tree.topLevel(0));
    // Even after going all the way round, a start that fails to match must end in no hit.
    EXPECT_EQ(find(gogol, "gogolx", SearchDirection::Forward, SearchStart::AtNode).node, nullptr);
}

TEST_F(NodeSearchTest, NoMatchAndEmptyNeedlesFindNothing)
{
    for (const char* typed : {"Dostoevsky", "", "war and peace!", "Tolstoy Tolstoy"}) {
        SCOPED_TRACE(typed);
        // The casts give both list elements one type; a bare nullptr beside a node pointer would
        // leave the loop's list without a deducible type.
        for (const CatalogueNode* start :
            {static_cast<const CatalogueNode*>(nullptr), static_cast<const CatalogueNode*>(cherry)}) {
            for (const SearchDirection direction : {SearchDirection::Forward, SearchDirection::Backward}) {
                const SearchHit hit = find(start, typed, direction);
                EXPECT_EQ(hit.node, nullptr);
                // From cherry the search goes past the end of the tree before giving up, yet a
                // miss must not report a wrap.
                EXPECT_FALSE(hit.wrapped);
            }
        }
    }
    Catalogue empty;
    EXPECT_EQ(findNode(empty, nullptr, NodeNeedle::fromUtf8("a"), SearchDirection::Forward).node, nullptr);
}

TEST_F(NodeSearchTest, NeedleWithACharacterTheCodePageLacksMatchesNothing)
{
    // The lenient encoding would turn "é" into "?" and find the title that holds a real question mark.
    tree.appendNode(nullptr, "Caf? or tea?");
    // Both nodes hold a real question mark, so any needle character replaced by "?" would show up
    // as a false hit.
    tree.appendNode(nullptr, "Who?");
    EXPECT_FALSE(NodeNeedle::fromUtf8("Caf\u00E9").canMatch());
    EXPECT_EQ(find(nullptr, "Caf\u00E9", SearchDirection::Forward).node, nullptr);
    EXPECT_EQ(find(nullptr, "\u65E5", SearchDirection::Forward).node, nullptr);
    EXPECT_EQ(find(nullptr, "Who\xFF", SearchDirection::Forward).node, nullptr); // not UTF-8 at all
    // A question mark typed as such is looked for as such.
    EXPECT_EQ(textOf(find(nullptr, "o?", SearchDirection::Forward)), "Who?");
}

// One row for two tests: found is the expected answer of foundIn in the first and of begins in the
// second.
struct FoldCase
{
    const char* what;
    std::string nodeText; // 1251
    std::string typed; // UTF-8
    bool found;
};

TEST(NodeNeedle, IgnoresLetterCaseWithTheCatalogueFold)
{
    // In code page 1251 the distance from a capital to its small letter varies: \xC0 to \xE0 is
    // 0x20, \xA8 to \xB8 is 0x10, \xBD to \xBE is 1. That is why the pairs outside А-Я have rows
    // of their own. "aab" in "aaab" fails at offset 0 on the third byte and must be tried again at
    // offset 1. Literals such as "Mos\xAD" "cow" are split because the hex escape would otherwise
    // take in the "c" that follows.
    const FoldCase cases[] = {
        {"latin", "War and Peace", "AND p", true},
        {"cyrillic capitals typed small", "\xCF\xD3\xD8\xCA\xC8\xCD", "пушкин", true}, // ПУШКИН
        {"cyrillic smalls typed capital", "\xEF\xF3\xF8\xEA\xE8\xED", "УШК", true}, // пушкин
        {"yo pair", "\xA8\xEB\xEA\xE0", "ёЛ", true}, // Ёлка
        {"yo is not ye", "\xA8\xEB\xEA\xE0", "ел", false},
        {"ukrainian pairs", "\xA5\xB2\xAF\xAA", "ґіїє", true}, // ҐІЇЄ
        {"serbian pairs", "\x80\x81\x8A\x8C\x8D\x8E\x8F\xA3\xBD\xA1", "ђѓљњќћџјѕў", true},
        {"every small of А-Я",
            "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD0\xD1\xD2\xD3"
            "\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF",
            "абвгдежзийклмнопрстуфхцчшщъыьэюя", true},
        {"soft hyphen carries no weight in the text",
            "Mos\xAD"
            "cow",
            "scow", true},
        {"nor in the needle", "Moscow", "Mos\u00ADcow", true},
        {"a hyphen counts", "co-op", "coop", false},
        {"no-break space is not a space",
            "a\xA0"
            "b",
            "a b", false},
        {"needle longer than the text", "abc", "abcd", false},
        {"needle at the very end", "abcabd", "abd", true},
        {"overlapping start", "aaab", "aab", true},
        {"sign of the upper half", "\xB9 5", "№ 5", true},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NodeNeedle::fromUtf8(c.typed).foundIn(c.nodeText), c.found);
    }
}

TEST(NodeNeedle, BeginsOnlyAtTheStartOfTheText)
{
    // "and" is inside "War and Peace", so foundIn would accept it where begins must not. A leading
    // soft hyphen is skipped, so the text still begins with "wa". An empty needle begins nothing,
    // unlike an ordinary prefix test.
    const FoldCase cases[] = {
        {"same case", "Tolstoy", "Tol", true},
        {"other case", "\xCF\xD3\xD8\xCA\xC8\xCD", "пУш", true}, // ПУШКИН
        {"whole text", "War", "war", true},
        {"inside the text", "War and Peace", "and", false},
        {"longer than the text", "War", "Ward", false},
        {"soft hyphen first",
            "\xAD"
            "War",
            "wa", true},
        {"empty needle", "War", "", false},
        {"character the code page lacks", "caf?", "caf\u00E9", false},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NodeNeedle::fromUtf8(c.typed).begins(c.nodeText), c.found);
    }
}

// Texts drawn from a small alphabet so that partial matches, repeats and dropped bytes meet often.
TEST(NodeNeedle, AgreesWithAPlainSearchOverTheFoldedText)
{
    // The fixed seed, used without a library distribution, draws the same texts on every run, so a
    // failure can be repeated.
    std::mt19937 random(7);
    // The zero byte is added separately, which makes eight bytes in all: three letter pairs and
    // two bytes that the fold drops.
    const std::string alphabet = std::string("aAbB\xC0\xE0\xAD", 7) + std::string(1, '\0');
    const auto draw = [&](std::size_t length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i)
            s.push_back(alphabet[random() % alphabet.size()]);
        return s;
    };
    // The reference fold knows just the letters of the alphabet above: "A\xAD" followed by "b"
    // becomes "ab". A new letter there needs its pair here.
    const auto folded = [](const std::string& s) {
        std::string out;
        for (const char c : s) {
            if (c == '\0' || c == '\xAD')
                continue;
            out.push_back(c == 'A' ? 'a' : c == 'B' ? 'b' : c == '\xC0' ? '\xE0' : c);
        }
        return out;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string text = draw(random() % 9);
        const std::string needle = draw(1 + random() % 4);
        // A needle of dropped bytes alone folds to nothing, and std::string::find would report an
        // empty string at offset 0. The first condition makes that case a miss, as for an empty
        // needle.
        const bool expected = !folded(needle).empty() && folded(text).find(folded(needle)) != std::string::npos;
        // The drawn bytes are already in the code page, so the needle is made from them directly;
        // as UTF-8 many of them would be malformed.
        ASSERT_EQ(NodeNeedle::fromCp1251(needle).foundIn(text), expected) << "'" << text << "' '" << needle << "'";
    }
}

TEST(NodeSearch, NeighboursFollowTheDepthFirstWalkBothWays)
{
    // A lopsided random forest: parents drawn from every node made so far.
    Catalogue tree;
    std::mt19937 random(3);
    std::vector<CatalogueNode*> made;
    for (int i = 0; i < 3000; ++i) {
        // About one node in five goes to the top level. The others hang under any earlier node,
        // which mixes long branches, wide lists and leaves.
        CatalogueNode* parent = made.empty() || random() % 5 == 0 ? nullptr : made[random() % made.size()];
        made.push_back(tree.appendNode(parent, std::to_string(i)));
    }
    // The tree's own walk is the reference. Comparing whole sequences catches a node skipped or
    // visited twice as well as a wrong order.
    std::vector<const CatalogueNode*> walk;
    tree.forEachDepthFirst([&](const CatalogueNode& node, int) { walk.push_back(&node); });

    std::vector<const CatalogueNode*> forward;
    for (const CatalogueNode* n = tree.firstTopLevel(); n; n = nextDepthFirst(n))
        forward.push_back(n);
    EXPECT_EQ(forward, walk);

    std::vector<const CatalogueNode*> backward;
    for (const CatalogueNode* n = lastDepthFirst(tree); n; n = previousDepthFirst(tree, n))
        backward.push_back(n);
    // Turned round, the backward steps must give the same walk.
    EXPECT_EQ(std::vector<const CatalogueNode*>(backward.rbegin(), backward.rend()), walk);
}

TEST(NodeSearch, ReachesTheBottomOfAChainDeeperThanTheStack)
{
    Catalogue tree;
    constexpr int kDepth = 200000;
    CatalogueNode* top = tree.appendNode(nullptr, "top");
    CatalogueNode* node = top;
    // Counting starts at 1 because top is the first level, so bottom hangs below a chain of
    // 200,000 nodes. Recursion with a call per level could run out of stack, both in the searches
    // and when the tree is destroyed at the end.
    for (int i = 1; i < kDepth; ++i)
        node = tree.appendNode(node, "level");
    CatalogueNode* bottom = tree.appendNode(node, "bottom");
    CatalogueNode* after = tree.appendNode(nullptr, "after");

    EXPECT_EQ(findNode(tree, top, NodeNeedle::fromUtf8("BOTTOM"), SearchDirection::Forward).node, bottom);
    // Backward from the next top-level node, the bottom of the chain is the first step.
    EXPECT_EQ(findNode(tree, after, NodeNeedle::fromUtf8("o"), SearchDirection::Backward).node, bottom);
    // From the bottom forward, the climb back up the whole chain ends at the next top-level node.
    EXPECT_EQ(findNode(tree, bottom, NodeNeedle::fromUtf8("er"), SearchDirection::Forward).node, after);
    // Only top holds "top", so the search passes after, wraps, and hits the first node of the
    // tree.
    const SearchHit round = findNode(tree, bottom, NodeNeedle::fromUtf8("top"), SearchDirection::Forward);
    EXPECT_EQ(round.node, top);
    EXPECT_TRUE(round.wrapped);
}

} // namespace
