// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/CatalogueText.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace vellora;

namespace {

using Shape = std::vector<std::pair<int, std::string>>;

Shape shapeOf(const Catalogue& tree)
{
    Shape shape;
    tree.forEachDepthFirst([&shape](const CatalogueNode& node, int level) { shape.emplace_back(level, node.text()); });
    return shape;
}

// The reading rules taken one byte at a time, as plainly as they are stated: the nodes they make, and whether the
// load stops before the end (a line indented too deep, or data after a NUL).
struct Reading
{
    Shape nodes;
    bool stopped = false;
};

Reading readByTheRules(std::string_view bytes)
{
    Reading reading;
    const std::size_t nul = bytes.find('\0');
    const std::string_view text = bytes.substr(0, nul);
    if (nul != std::string_view::npos && bytes.substr(nul).find_first_not_of('\0') != std::string_view::npos)
        reading.stopped = true;
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line.push_back(c);
            open = true;
        }
    }
    if (open)
        lines.push_back(line);
    std::optional<int> previous;
    for (const std::string& l : lines) {
        if (l == "\x1A")
            continue;
        std::size_t indent = 0;
        while (indent < l.size() && (l[indent] == '\t' || l[indent] == ' '))
            ++indent;
        int level = static_cast<int>(indent);
        if (!previous) {
            if (indent > 1) {
                reading.stopped = true;
                break;
            }
            level = 0;
        } else if (level > *previous + 1) {
            reading.stopped = true;
            break;
        }
        reading.nodes.emplace_back(level, l.substr(indent));
        previous = level;
    }
    return reading;
}

// The bytes a line of the saved file holds for a text, as the save's rules state them: cut at a NUL, CR and LF as
// spaces, leading blanks (and what were line ends) dropped, a top-level lone 0x1A followed by a space.
std::string lineFor(std::string_view text, int level)
{
    text = text.substr(0, text.find('\0'));
    std::string out;
    bool leading = true;
    for (const char c : text) {
        const bool blank = c == '\t' || c == ' ' || c == '\r' || c == '\n';
        if (leading && blank)
            continue;
        leading = false;
        out.push_back(c == '\r' || c == '\n' ? ' ' : c);
    }
    if (level == 0 && out == "\x1A")
        out.push_back(' ');
    return std::string(static_cast<std::size_t>(level), '\t') + out + "\r\n";
}

// Texts mostly of the bytes the two sides treat specially, around the 16 bytes that line ends are searched in and
// the 15 a text keeps in place.
std::string randomText(std::mt19937& random, std::size_t longest)
{
    static const std::string alphabet = std::string("ab \t\r\n\x1A\x0D\x0E\x0C\xFF\xE0", 12) + '\0';
    std::uniform_int_distribution<std::size_t> length(0, longest);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> plain(0, 3);
    std::string text;
    for (std::size_t n = length(random); n > 0; --n)
        text.push_back(plain(random) ? 'x' : alphabet[pick(random)]);
    return text;
}

TEST(CatalogueText, ParsesEveryTextAsTheReadingRulesDo)
{
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        const std::string bytes = randomText(random, round < 2000 ? 40 : 400);
        SCOPED_TRACE(testing::PrintToString(bytes));
        const Reading expected = readByTheRules(bytes);
        Catalogue tree;
        bool stopped = false;
        try {
            parseCatalogueText(tree, bytes);
        } catch (const CatalogueError& error) {
            EXPECT_EQ(error.kind(), CatalogueError::Kind::PartLoaded);
            stopped = true;
        }
        ASSERT_EQ(shapeOf(tree), expected.nodes);
        ASSERT_EQ(stopped, expected.stopped);
        ASSERT_EQ(tree.nodeCount(), expected.nodes.size());
    }
}

// Well-formed files whose lines end at every place relative to the 16-byte steps of the search, CR LF split
// across two of them among them, with a level error or a NUL at the end of some.
TEST(CatalogueText, ParsesLineEndsAtEveryPlaceOfTheSearchSteps)
{
    for (std::size_t first = 0; first < 40; ++first) {
        for (const char* end : {"\r\n", "\n", "\r", "\n\r"}) {
            for (const char* tail : {"", "\t\t\tdeep\r\n", "x\0after"}) {
                std::string bytes = std::string(first, 'a') + end + "\t" + std::string(first % 17, 'b') + end + "c";
                bytes.append(tail, std::string_view(tail) == "x" ? 8 : std::char_traits<char>::length(tail));
                SCOPED_TRACE(testing::PrintToString(bytes));
                const Reading expected = readByTheRules(bytes);
                Catalogue tree;
                bool stopped = false;
                try {
                    parseCatalogueText(tree, bytes);
                } catch (const CatalogueError&) {
                    stopped = true;
                }
                ASSERT_EQ(shapeOf(tree), expected.nodes);
                ASSERT_EQ(stopped, expected.stopped);
            }
        }
    }
}

TEST(CatalogueText, ReplacesTheTreeAndKeepsEveryChildListExactlyItsSize)
{
    Catalogue tree;
    tree.appendNode(tree.appendNode(nullptr, "Old"), "Gone");
    parseCatalogueText(tree, "A\r\n\tB\r\n\t\tC\r\n\tD\r\nE\r\n");
    const Shape expected = {{0, "A"}, {1, "B"}, {2, "C"}, {1, "D"}, {0, "E"}};
    EXPECT_EQ(shapeOf(tree), expected);
    EXPECT_EQ(tree.nodeCount(), 5u);
    // Rows, parents and sibling links as appends would have made them.
    const CatalogueNode* a = tree.topLevel(0);
    EXPECT_EQ(a->childCount(), 2u);
    EXPECT_EQ(a->child(1)->row(), 1);
    EXPECT_EQ(a->child(1)->parent(), a);
    EXPECT_EQ(a->child(0)->child(0)->parent(), a->child(0));
    EXPECT_EQ(a->child(0)->nextSibling(), a->child(1));
    EXPECT_EQ(tree.topLevel(1)->parent(), nullptr);
    EXPECT_EQ(tree.topLevel(0)->nextSibling(), tree.topLevel(1));
}

// A feed of paths for the nodes of given indices, which refuses the node of index refuse (or, with refuseAtEnd,
// the end of the parse).
class ListedPaths : public NodePathFeed
{
public:
    ListedPaths(std::vector<std::pair<std::uint64_t, std::string>> paths, std::uint64_t refuse, bool refuseAtEnd)
        : m_paths(std::move(paths))
        , m_refuse(refuse)
        , m_refuseAtEnd(refuseAtEnd)
    {
        m_next = m_paths.empty() ? kNone : m_paths[0].first;
    }
    bool take(std::size_t level, std::string_view text, Path& path) override
    {
        offered.emplace_back(static_cast<int>(level), std::string(text));
        if (m_next == m_refuse) {
            stop();
            return false;
        }
        const std::string_view whole = m_paths[m_taken++].second;
        const std::size_t cut = pathFolders::folderLength(whole);
        m_folder = PathFolder(whole.substr(0, cut));
        path.folder = &m_folder;
        path.name = whole.substr(cut);
        m_next = m_taken < m_paths.size() ? m_paths[m_taken].first : kNone;
        return true;
    }
    bool finish(std::uint64_t nodes) override
    {
        finishedWith = nodes;
        if (m_refuseAtEnd)
            stop();
        return !m_refuseAtEnd;
    }

    Shape offered;
    std::optional<std::uint64_t> finishedWith;

private:
    std::vector<std::pair<std::uint64_t, std::string>> m_paths;
    std::size_t m_taken = 0;
    PathFolder m_folder;
    std::uint64_t m_refuse;
    bool m_refuseAtEnd;
};

std::vector<std::string> pathsOf(const Catalogue& tree)
{
    std::vector<std::string> paths;
    tree.forEachDepthFirst([&paths](const CatalogueNode& node, int) {
        paths.push_back(node.hasPath() ? std::string(node.path()) : std::string("-"));
    });
    return paths;
}

// The nodes of a feed's indices are made with its paths, each offered with its level and its line's text (a lone
// 0x1A line makes no node and takes no index); a feed that refuses a node or the end leaves the tree without a
// path, all its nodes there.
TEST(CatalogueText, GivesTheNodesOfAFeedTheirPathsOrNoneWhenItStops)
{
    const std::string text = "A\r\n\x1A\r\n\tB long enough to live in a block\r\n\t\tC\r\n\tD\r\nE\r\n";
    const Shape shape = {{0, "A"}, {1, "B long enough to live in a block"}, {2, "C"}, {1, "D"}, {0, "E"}};
    const std::vector<std::pair<std::uint64_t, std::string>> paths
        = {{1, "/b"}, {2, std::string("/c\0\n", 4)}, {4, std::string(300, 'e')}};
    {
        Catalogue tree;
        ListedPaths feed(paths, NodePathFeed::kNone, false);
        parseCatalogueText(tree, text, &feed);
        EXPECT_EQ(shapeOf(tree), shape);
        EXPECT_EQ(
            pathsOf(tree), (std::vector<std::string> {"-", "/b", std::string("/c\0\n", 4), "-", paths[2].second}));
        EXPECT_EQ(feed.offered, (Shape {shape[1], shape[2], shape[4]}));
        EXPECT_EQ(feed.finishedWith, 5u);
        EXPECT_FALSE(feed.stopped());
    }
    for (const bool atEnd : {false, true}) {
        Catalogue tree;
        ListedPaths feed(paths, atEnd ? NodePathFeed::kNone : 2, atEnd);
        parseCatalogueText(tree, text, &feed);
        EXPECT_EQ(shapeOf(tree), shape) << atEnd;
        EXPECT_EQ(pathsOf(tree), std::vector<std::string>(5, "-")) << atEnd;
        EXPECT_EQ(tree.nodeCount(), 5u);
        EXPECT_TRUE(feed.stopped());
    }
}

TEST(CatalogueText, FormatsEveryTreeAsTheSaveRulesDo)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> step(0, 4);
    for (int round = 0; round < 300; ++round) {
        Catalogue tree;
        std::string expected;
        // Parents on the way down from the top: a node goes under one of them or starts a new top-level node.
        std::vector<CatalogueNode*> path;
        const int nodes = round % 50;
        for (int n = 0; n < nodes; ++n) {
            const int keep = std::min<int>(static_cast<int>(path.size()), step(random));
            path.resize(static_cast<std::size_t>(keep));
            const std::string text = randomText(random, 40);
            CatalogueNode* parent = path.empty() ? nullptr : path.back();
            CatalogueNode* node
                = step(random) == 0 ? tree.appendBook(parent, text, "/p/" + text) : tree.appendNode(parent, text);
            expected += lineFor(text, keep);
            path.push_back(node);
        }
        const CatalogueText text = formatCatalogueText(tree);
        ASSERT_EQ(std::string(text.view()), expected) << round;
    }
}

// A tree large enough for its text to be made in parts on several threads, with parts whose texts run far longer
// than the buffers' guesses.
TEST(CatalogueText, FormatsALargeTreeInPartsAsInOne)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<int> children(0, 4);
    Catalogue tree;
    std::string expected;
    for (int a = 0; tree.nodeCount() < 150000; ++a) {
        // Every thousandth author's books have long texts, so that its part outgrows its first buffer.
        const std::size_t longest = a % 1000 == 7 ? 40000 : 30;
        const std::string author = randomText(random, 30);
        CatalogueNode* node = tree.appendNode(nullptr, author);
        expected += lineFor(author, 0);
        for (int c = children(random); c > 0; --c) {
            const std::string title = randomText(random, longest);
            tree.appendNode(tree.appendNode(node, title), title);
            expected += lineFor(title, 1) + lineFor(title, 2);
        }
    }
    const CatalogueText text = formatCatalogueText(tree);
    ASSERT_TRUE(std::string(text.view()) == expected);
}

TEST(CatalogueText, FormatsLongTextsAndDeepLevels)
{
    Catalogue tree;
    std::string expected;
    CatalogueNode* parent = nullptr;
    for (int level = 0; level < 20; ++level) {
        // Lengths around the word steps of the test for line ends, a CR in some of them.
        const std::string text = std::string(static_cast<std::size_t>(level * 7), 'y') + (level % 3 ? "" : "\r") + "z";
        parent = tree.appendNode(parent, text);
        expected += lineFor(text, level);
    }
    const CatalogueText text = formatCatalogueText(tree);
    EXPECT_EQ(std::string(text.view()), expected);
}

} // namespace
