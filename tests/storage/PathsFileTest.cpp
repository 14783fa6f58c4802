// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/PathsFile.h"

#include "ContentHash.h"
#include "catalogue/Catalogue.h"
#include "catalogue/Comparisons.h"
#include "catalogue/InsertBook.h"
#include "catalogue/Sorting.h"
#include "storage/CatalogueSession.h"

#include "FileContents.h"
#include "TempDirectory.h"
#include "TreeOutline.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sched.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vellora;
using vellora::test::outline;
using vellora::test::readFile;
using vellora::test::writeFile;
using Access = CatalogueFile::Access;
using IfMissing = CatalogueFile::IfMissing;
using From = PathsLoad::From;

namespace {

// A tree from an outline: a TAB per level, the text, and " [path]" for a node with a path.
void build(Catalogue& tree, const std::string& text)
{
    std::vector<CatalogueNode*> last;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        std::size_t level = 0;
        while (level < line.size() && line[level] == '\t')
            ++level;
        line.erase(0, level);
        CatalogueNode* parent = level == 0 ? nullptr : last.at(level - 1);
        CatalogueNode* node = nullptr;
        if (const std::size_t bracket = line.find(" ["); bracket != std::string::npos && line.back() == ']')
            node
                = tree.appendBook(parent, line.substr(0, bracket), line.substr(bracket + 2, line.size() - bracket - 3));
        else
            node = tree.appendNode(parent, line);
        last.resize(level);
        last.push_back(node);
    }
}

// The catalogue file's text for an outline without paths: CR LF after every line.
std::string catalogueText(const std::string& shape)
{
    std::string text;
    for (const char c : shape)
        text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return text;
}

class PathsFileTest : public ::testing::Test
{
protected:
    // Saves tree as a session does, into the test's catalogue and its paths file.
    void save(const Catalogue& tree)
    {
        Catalogue ignored;
        CatalogueSession session(m_file, "");
        session.open(ignored, Access::Exclusive, IfMissing::Create);
        session.save(tree);
    }
    // Loads the catalogue and its paths as a session does; the outline with paths.
    std::string load(PathsLoad* how = nullptr)
    {
        Catalogue tree;
        CatalogueSession session(m_file, "");
        session.open(tree, Access::Exclusive, IfMissing::Fail);
        if (how)
            *how = session.pathsLoaded();
        return outline(tree, true);
    }
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            found.insert(entry.path().filename().string());
        return found;
    }

    vellora::test::TempDirectory m_dir;
    const std::string m_file = m_dir.pathOf("Vellora.dat");
    const std::string m_paths = m_file + ".paths";
};

// The hash names files' bytes inside the paths file and the recovery copy, so it must be XXH64 (seed 0) now and
// always: these are the reference library's values.
TEST(ContentHash, IsXxh64WithSeedZero)
{
    struct Case
    {
        int length;
        std::uint64_t expected;
    };
    for (const Case c : {Case {0, 0xef46db3751d8e999}, Case {1, 0xf592c0c7639c4cb6}, Case {4, 0xfb1e5cf2f1ae4d95},
             Case {8, 0x57cb2b7521f3e21a}, Case {31, 0xe4a0e629e519a4ae}, Case {32, 0xcc6b8aaada790b2d},
             Case {33, 0x35ec49850475a832}, Case {1000, 0x128da10cfbdc59d9}}) {
        std::string bytes;
        for (int i = 0; i < c.length; ++i)
            bytes.push_back(static_cast<char>(i * 37 + 11));
        EXPECT_EQ(contentHash(bytes), c.expected) << c.length << " bytes";
    }
}

TEST_F(PathsFileTest, AwkwardPathsComeBackByteForByte)
{
    std::string everyByte;
    for (int b = 1; b < 256; ++b)
        everyByte.push_back(static_cast<char>(b));
    const std::string longest = "/" + std::string(PATH_MAX - 2, 'x'); // PATH_MAX with its NUL
    const std::vector<std::string> paths = {
        everyByte,
        "/books/line\nbreak\r\nand\ttab.txt",
        "/books/\xff\xfe not UTF-8 \xc0\x80.txt",
        longest,
        longest.substr(0, 100), // a prefix of the one before: front coding takes it all from there
        longest + "/deeper/than/the/limit",
        "",
        "relative/book.txt",
        "/books/\\back\\slash [bracket].txt",
    };
    Catalogue tree;
    CatalogueNode* author = tree.appendNode(nullptr, "Author");
    for (std::size_t i = 0; i < paths.size(); ++i)
        tree.appendBook(author, "Book " + std::to_string(i), paths[i]);
    save(tree);

    Catalogue loaded;
    CatalogueSession session(m_file, "");
    session.open(loaded, Access::Shared, IfMissing::Fail);
    EXPECT_EQ(session.pathsLoaded().from, From::Stamp);
    EXPECT_EQ(session.pathsLoaded().attached, paths.size());
    ASSERT_EQ(loaded.childCount(loaded.topLevel(0)), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const CatalogueNode* book = loaded.child(loaded.topLevel(0), i);
        EXPECT_TRUE(book->hasPath()) << i;
        EXPECT_EQ(book->path(), paths[i]) << i;
    }
    EXPECT_FALSE(loaded.topLevel(0)->hasPath());
}

// Texts the catalogue file cannot carry as they are (a line break, leading blanks) are matched as the file
// holds them, so their books keep their paths whichever way the load goes.
TEST_F(PathsFileTest, BooksWhoseTextsTheFileCannotCarryKeepTheirPaths)
{
    Catalogue tree;
    CatalogueNode* author = tree.appendNode(nullptr, "  Author\twith\r\nbreaks");
    tree.appendBook(author, "\tTitle\nin two", "/a.txt");
    tree.appendBook(nullptr, std::string("\x1A", 1), "/sub.txt");
    save(tree);
    PathsLoad how;
    EXPECT_EQ(load(&how), "Author\twith  breaks\n\tTitle in two [/a.txt]\n\x1A  [/sub.txt]\n");
    EXPECT_EQ(how.from, From::Stamp);

    // The same texts after another program rewrote the file with LF line ends: matched by their places.
    std::string text = readFile(m_file);
    std::erase(text, '\r');
    writeFile(m_file, text);
    EXPECT_EQ(load(&how), "Author\twith  breaks\n\tTitle in two [/a.txt]\n\x1A  [/sub.txt]\n");
    EXPECT_EQ(how.from, From::Places);
}

const char* const kLibrary = "A\n"
                             "\tT1 [/a/t1]\n"
                             "\tT2 [/a/t2]\n"
                             "\tS\n"
                             "\t\tT3 [/a/s/t3]\n"
                             "\t\tT4 [/a/s/t4]\n"
                             "\tUnknown [/a/u1]\n"
                             "\tUnknown [/a/u2]\n"
                             "B\n"
                             "\tT1 [/b/t1]\n"
                             "\tN [/b/n]\n"
                             "\t\tN [/b/n2]\n";

struct EditCase
{
    const char* name;
    const char* edited; // the catalogue's outline as another program left it
    const char* expected; // what loads, with paths
};

void PrintTo(const EditCase& c, std::ostream* out)
{
    *out << c.name;
}

const EditCase kEdits[] = {
    {"Untouched", nullptr,
        "A\n\tT1 [/a/t1]\n\tT2 [/a/t2]\n\tS\n\t\tT3 [/a/s/t3]\n\t\tT4 [/a/s/t4]\n\tUnknown [/a/u1]\n\tUnknown [/a/u2]\n"
        "B\n\tT1 [/b/t1]\n\tN [/b/n]\n\t\tN [/b/n2]\n"},
    // Two books of one place cannot be told apart once the file has changed: neither gets a path.
    {"BookRemoved", "A\n\tT2\n\tS\n\t\tT3\n\t\tT4\n\tUnknown\n\tUnknown\nB\n\tT1\n\tN\n\t\tN\n",
        "A\n\tT2 [/a/t2]\n\tS\n\t\tT3 [/a/s/t3]\n\t\tT4 [/a/s/t4]\n\tUnknown\n\tUnknown\n"
        "B\n\tT1 [/b/t1]\n\tN [/b/n]\n\t\tN [/b/n2]\n"},
    {"OneOfTwoNamesakesRemoved", "A\n\tT1\n\tT2\n\tS\n\t\tT3\n\t\tT4\n\tUnknown\nB\n\tT1\n\tN\n\t\tN\n",
        "A\n\tT1 [/a/t1]\n\tT2 [/a/t2]\n\tS\n\t\tT3 [/a/s/t3]\n\t\tT4 [/a/s/t4]\n\tUnknown\n"
        "B\n\tT1 [/b/t1]\n\tN [/b/n]\n\t\tN [/b/n2]\n"},
    {"BookRenamed", "A\n\tT1\n\tT2 revised\n\tS\n\t\tT3\n\t\tT4\n\tUnknown\n\tUnknown\nB\n\tT1\n\tN\n\t\tN\n",
        "A\n\tT1 [/a/t1]\n\tT2 revised\n\tS\n\t\tT3 [/a/s/t3]\n\t\tT4 [/a/s/t4]\n\tUnknown\n\tUnknown\n"
        "B\n\tT1 [/b/t1]\n\tN [/b/n]\n\t\tN [/b/n2]\n"},
    {"LetterCaseChanged", "a\n\tT1\n\tT2\n\tS\n\t\tT3\n\t\tT4\n\tUnknown\n\tUnknown\nB\n\tt1\n\tN\n\t\tN\n",
        "a\n\tT1\n\tT2\n\tS\n\t\tT3\n\t\tT4\n\tUnknown\n\tUnknown\nB\n\tt1\n\tN [/b/n]\n\t\tN [/b/n2]\n"},
    {"GroupRenamed", "A\n\tT1\n\tT2\n\tSeries\n\t\tT3\n\t\tT4\n\tUnknown\n\tUnknown\nB\n\tT1\n\tN\n\t\tN\n",
        "A\n\tT1 [/a/t1]\n\tT2 [/a/t2]\n\tSeries\n\t\tT3\n\t\tT4\n\tUnknown\n\tUnknown\n"
        "B\n\tT1 [/b/t1]\n\tN [/b/n]\n\t\tN [/b/n2]\n"},
    {"BookAdded", "A\n\tT0\n\tT1\n\tT2\n\tS\n\t\tT3\n\t\tT4\n\tUnknown\n\tUnknown\nB\n\tT1\n\tN\n\t\tN\n",
        "A\n\tT0\n\tT1 [/a/t1]\n\tT2 [/a/t2]\n\tS\n\t\tT3 [/a/s/t3]\n\t\tT4 [/a/s/t4]\n\tUnknown\n\tUnknown\n"
        "B\n\tT1 [/b/t1]\n\tN [/b/n]\n\t\tN [/b/n2]\n"},
    // A second book of a place makes the first one's path a guess: it goes.
    {"NamesakeAdded", "A\n\tT1\n\tT2\n\tS\n\t\tT3\n\t\tT4\n\t\tT4\n\tUnknown\n\tUnknown\nB\n\tT1\n\tN\n\t\tN\n",
        "A\n\tT1 [/a/t1]\n\tT2 [/a/t2]\n\tS\n\t\tT3 [/a/s/t3]\n\t\tT4\n\t\tT4\n\tUnknown\n\tUnknown\n"
        "B\n\tT1 [/b/t1]\n\tN [/b/n]\n\t\tN [/b/n2]\n"},
    {"MovedAmongItsSiblings", "A\n\tS\n\t\tT4\n\t\tT3\n\tT2\n\tUnknown\n\tT1\n\tUnknown\nB\n\tN\n\t\tN\n\tT1\n",
        "A\n\tS\n\t\tT4 [/a/s/t4]\n\t\tT3 [/a/s/t3]\n\tT2 [/a/t2]\n\tUnknown\n\tT1 [/a/t1]\n\tUnknown\n"
        "B\n\tN [/b/n]\n\t\tN [/b/n2]\n\tT1 [/b/t1]\n"},
    {"MovedToAnotherParent", "A\n\tT1\n\tT2\n\tT3\n\tS\n\t\tT4\n\tUnknown\n\tUnknown\nB\n\tT1\n\tN\n\tN\n",
        "A\n\tT1 [/a/t1]\n\tT2 [/a/t2]\n\tT3\n\tS\n\t\tT4 [/a/s/t4]\n\tUnknown\n\tUnknown\nB\n\tT1 "
        "[/b/t1]\n\tN\n\tN\n"},
    {"AuthorsReordered", "B\n\tT1\n\tN\n\t\tN\nA\n\tT1\n\tT2\n\tS\n\t\tT3\n\t\tT4\n\tUnknown\n\tUnknown\n",
        "B\n\tT1 [/b/t1]\n\tN [/b/n]\n\t\tN [/b/n2]\n"
        "A\n\tT1 [/a/t1]\n\tT2 [/a/t2]\n\tS\n\t\tT3 [/a/s/t3]\n\t\tT4 [/a/s/t4]\n\tUnknown\n\tUnknown\n"},
    {"AuthorRemoved", "B\n\tT1\n\tN\n\t\tN\n", "B\n\tT1 [/b/t1]\n\tN [/b/n]\n\t\tN [/b/n2]\n"},
    // An author whose name stands twice at the top: every book below either is one of two places.
    {"AuthorDuplicated", "A\n\tT1\n\tT2\n\tS\n\t\tT3\n\t\tT4\n\tUnknown\n\tUnknown\nB\n\tT1\n\tN\n\t\tN\nA\n\tT9\n",
        "A\n\tT1\n\tT2\n\tS\n\t\tT3\n\t\tT4\n\tUnknown\n\tUnknown\nB\n\tT1 [/b/t1]\n\tN [/b/n]\n\t\tN "
        "[/b/n2]\nA\n\tT9\n"},
    {"Emptied", "", ""},
};

class ExternalEdit : public PathsFileTest, public ::testing::WithParamInterface<EditCase>
{
};

// The catalogue saved with its paths, then rewritten by another program; its books then load with the paths
// the rule gives them: those still under the same author, group and title, and no other.
TEST_P(ExternalEdit, KeepsThePathsOfTheBooksThatAreStillThere)
{
    const EditCase& c = GetParam();
    Catalogue tree;
    build(tree, kLibrary);
    save(tree);
    if (c.edited)
        writeFile(m_file, catalogueText(c.edited));
    PathsLoad how;
    EXPECT_EQ(load(&how), c.expected);
    EXPECT_EQ(how.from, c.edited ? From::Places : From::Stamp);
    EXPECT_EQ(names(), (std::set<std::string> {"Vellora.dat", "Vellora.dat.paths"})) << "nothing backed up";
}

INSTANTIATE_TEST_SUITE_P(PathsFile, ExternalEdit, ::testing::ValuesIn(kEdits),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

struct TreeChange
{
    const char* name;
    std::function<void(Catalogue&)> change;
};

void PrintTo(const TreeChange& c, std::ostream* out)
{
    *out << c.name;
}

CatalogueNode* childNamed(Catalogue& tree, CatalogueNode* parent, std::string_view text)
{
    for (std::size_t row = 0; row < tree.childCount(parent); ++row) {
        if (tree.child(parent, row)->text() == text)
            return tree.child(parent, row);
    }
    return nullptr;
}

const TreeChange kChanges[] = {
    {"SortByName", [](Catalogue& tree) { SortTree(tree, CompareByName); }},
    {"SortByFileName", [](Catalogue& tree) { SortTree(tree, CompareByFileName); }},
    {"RemoveABook", [](Catalogue& tree) { tree.removeNode(childNamed(tree, tree.topLevel(0), "T1")); }},
    {"RemoveChildren", [](Catalogue& tree) { tree.removeChildren(tree.topLevel(0)); }},
    {"EditTexts",
        [](Catalogue& tree) {
            tree.setText(childNamed(tree, tree.topLevel(0), "T2"), "T2 edited");
            tree.setText(tree.topLevel(1), "B edited");
        }},
    // A book of the title of a book already there: the first becomes a group, its path moves to its copy.
    {"BookBecomesAGroup", [](Catalogue& tree) { InsertBook(tree, "A", "T2", "Part two", "/a/t2-part2"); }},
    {"BookNestedUnderItsNamesake", [](Catalogue& tree) { InsertBook(tree, "B", "", "T1", "/b/t1-again"); }},
    // The places stay as they were, only a path differs.
    {"EditAPath", [](Catalogue& tree) { tree.setPath(childNamed(tree, tree.topLevel(0), "T1"), "/elsewhere/t1"); }},
    // The places differ only at their end.
    {"EditTheLastAuthor",
        [](Catalogue& tree) { tree.setText(tree.topLevel(tree.topLevelCount() - 1), "Last edited"); }},
};

class TreeChanges : public PathsFileTest, public ::testing::WithParamInterface<TreeChange>
{
};

// Each change saved over the pair of the tree before it, whose paths file is then the same up to some point.
TEST_P(TreeChanges, KeepEveryBookWithItsPathThroughASaveAndALoad)
{
    Catalogue tree;
    build(tree, kLibrary);
    save(tree);
    GetParam().change(tree);
    const std::string changed = outline(tree, true);
    save(tree);
    PathsLoad how;
    EXPECT_EQ(load(&how), changed);
    EXPECT_EQ(how.from, From::Stamp);
}

INSTANTIATE_TEST_SUITE_P(PathsFile, TreeChanges, ::testing::ValuesIn(kChanges),
    [](const ::testing::TestParamInfo<TreeChange>& info) { return std::string(info.param.name); });

// A tree large enough for its paths file to be made in parts, saved over its own pair after a change near its end:
// the save writes the parts before the change as it finds them the same as the paths file there, and the pair it
// leaves loads whole, every path by index.
TEST_F(PathsFileTest, ALargeTreeChangedNearItsEndIsSavedWhole)
{
    Catalogue tree;
    for (int a = 0; tree.nodeCount() < 120000; ++a) {
        CatalogueNode* author = tree.appendNode(nullptr, "Author " + std::to_string(a));
        for (int b = 0; b < 3; ++b)
            tree.appendBook(
                author, "Book " + std::to_string(b), "/library/" + std::to_string(a) + "/" + std::to_string(b));
    }
    save(tree);
    CatalogueNode* last = tree.topLevel(tree.topLevelCount() - 1);
    for (const bool text : {false, true}) {
        if (text)
            tree.setText(last, "Last author");
        else
            tree.setPath(last->child(2), "/elsewhere");
        save(tree);
        PathsLoad how;
        EXPECT_TRUE(load(&how) == outline(tree, true)) << (text ? "a text changed" : "a path changed");
        EXPECT_EQ(how.from, From::Stamp);
    }
}

TEST_F(PathsFileTest, AStalePairKeepsThePathsOfTheBooksBothCataloguesHold)
{
    // What a kill between the two renames leaves: the new paths file (of a catalogue with one more book at the
    // front, which moves every index) beside the old catalogue.
    Catalogue older;
    build(older, kLibrary);
    save(older);
    const std::string oldCatalogue = readFile(m_file);
    Catalogue newer;
    build(newer, std::string("0\n\tNew [/new]\n") + kLibrary);
    save(newer);
    writeFile(m_file, oldCatalogue);

    PathsLoad how;
    Catalogue plain;
    build(plain, kLibrary);
    std::string expected = outline(plain, true);
    // Only the two "Unknown" books, one place, lose theirs.
    for (const char* lost : {" [/a/u1]", " [/a/u2]"})
        expected.erase(expected.find(lost), std::string(lost).size());
    EXPECT_EQ(load(&how), expected);
    EXPECT_EQ(how.from, From::Places);
    EXPECT_EQ(how.attached, 7u);
    EXPECT_EQ(how.dropped, 3u);
}

struct DamageCase
{
    const char* name;
    std::function<std::string(const std::string& paths)> damage;
};

void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string withByteChanged(std::string bytes, std::size_t at)
{
    bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x20);
    return bytes;
}

const DamageCase kDamages[] = {
    {"CutAfterTheMagic", [](const std::string& p) { return p.substr(0, 8); }},
    {"CutInTheHeader", [](const std::string& p) { return p.substr(0, 40); }},
    {"CutAfterTheHeader", [](const std::string& p) { return p.substr(0, 64); }},
    {"CutHalfWay", [](const std::string& p) { return p.substr(0, p.size() / 2); }},
    {"LastByteMissing", [](const std::string& p) { return p.substr(0, p.size() - 1); }},
    {"ByteChangedInAPath", [](const std::string& p) { return withByteChanged(p, p.size() - 12); }},
    {"ByteChangedInAPlace", [](const std::string& p) { return withByteChanged(p, 70); }},
    {"LaterVersion", [](const std::string& p) { return withByteChanged(p, 9); }},
    {"AnotherProgramsFile", [](const std::string&) { return std::string("recent=/home/u/book.txt\n"); }},
    {"TrailingGarbage", [](const std::string& p) { return p + "more"; }},
};

class DamagedPaths : public PathsFileTest, public ::testing::WithParamInterface<DamageCase>
{
};

// A paths file that does not load attaches nothing and loses nothing else: the catalogue loads whole, and the
// next save keeps the file as a backup before it writes a good one.
TEST_P(DamagedPaths, LoadAsNoPathsAndAreKeptAsABackup)
{
    Catalogue tree;
    build(tree, kLibrary);
    save(tree);
    const std::string damaged = GetParam().damage(readFile(m_paths));
    writeFile(m_paths, damaged);

    Catalogue loaded;
    {
        CatalogueSession session(m_file, "");
        session.open(loaded, Access::Exclusive, IfMissing::Fail);
        EXPECT_EQ(session.pathsLoaded().from, From::Damaged);
        EXPECT_EQ(session.pathsLoaded().attached, 0u);
        EXPECT_EQ(outline(loaded, true), outline(loaded)) << "no path attached";
        EXPECT_EQ(outline(loaded), outline(tree));
        EXPECT_TRUE(session.pathsNotLoaded());
        EXPECT_EQ(session.pathsBackupOnSave(), m_paths + ".bak");
        loaded.setPath(loaded.child(loaded.topLevel(0), 0), "/a/t1 again");
        session.save(loaded);
        ASSERT_EQ(session.keptBackups().size(), 1u);
        EXPECT_EQ(session.keptBackups()[0].file, m_paths);
        EXPECT_EQ(session.keptBackups()[0].backup, m_paths + ".bak");
    }
    EXPECT_EQ(readFile(m_paths + ".bak"), damaged);
    EXPECT_EQ(names(), (std::set<std::string> {"Vellora.dat", "Vellora.dat.paths", "Vellora.dat.paths.bak"}));
    PathsLoad how;
    EXPECT_EQ(load(&how), outline(loaded, true));
    EXPECT_EQ(how.from, From::Stamp);
}

INSTANTIATE_TEST_SUITE_P(PathsFile, DamagedPaths, ::testing::ValuesIn(kDamages),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// What is read of a paths file is bounded by what its catalogue can need, and a read that finds no memory says so:
// neither takes the memory the file's size asks for, and either way the file is kept as a backup, as sparse as it
// was. Run in a child whose address space is limited to a little more than it has, so that a read of the whole
// file could only fail.
struct HugePathsCase
{
    const char* name;
    std::size_t catalogueLines; // of 1,000 bytes each
    off_t pathsBytes; // a hole, all of it
    const char* reason; // a part of why it did not load
};

void PrintTo(const HugePathsCase& c, std::ostream* out)
{
    *out << c.name;
}

class HugePaths : public PathsFileTest, public ::testing::WithParamInterface<HugePathsCase>
{
};

std::size_t addressSpaceInUse()
{
    const std::string status = readFile("/proc/self/status");
    const std::size_t at = status.find("VmSize:");
    return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7)) * 1024;
}

TEST_P(HugePaths, AreNotReadWholeAndTheCauseIsNamed)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a limit of the address space";
#endif
    const HugePathsCase& c = GetParam();
    std::string catalogue;
    for (std::size_t line = 0; line < c.catalogueLines; ++line)
        catalogue += std::string(998, 'a' + static_cast<char>(line % 26)) + "\r\n";
    writeFile(m_file, catalogue);
    writeFile(m_paths, "");
    ASSERT_EQ(::truncate(m_paths.c_str(), c.pathsBytes), 0);

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        std::string said;
        const rlim_t limit = addressSpaceInUse() + (rlim_t(320) << 20);
        const rlimit lowered {limit, limit};
        if (::setrlimit(RLIMIT_AS, &lowered) != 0) {
            said = "no limit";
        } else {
            try {
                Catalogue tree;
                CatalogueSession session(m_file, "");
                session.open(tree, Access::Exclusive, IfMissing::Fail);
                said = session.pathsNotLoaded().value_or("<loaded>") + "\n";
                session.save(tree);
                for (const CatalogueSession::KeptBackup& kept : session.keptBackups())
                    said += kept.file + " -> " + kept.backup + "\n";
            } catch (const std::exception& e) {
                said += std::string("<thrown> ") + e.what();
            }
        }
        [[maybe_unused]] const ssize_t written = ::write(report[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;

    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_EQ(said.find("future"), std::string::npos) << said;
    EXPECT_NE(said.find(m_paths + " -> " + m_paths + ".bak\n"), std::string::npos) << said;
    struct stat backup = {};
    ASSERT_EQ(::stat((m_paths + ".bak").c_str(), &backup), 0);
    EXPECT_EQ(backup.st_size, c.pathsBytes);
    EXPECT_LT(backup.st_blocks * 512, 1 << 20) << "the backup keeps the file's hole";
    EXPECT_EQ(readFile(m_file), catalogue);
    EXPECT_EQ(readFile(m_paths).substr(0, 8), "VLRPATHS");
}

INSTANTIATE_TEST_SUITE_P(PathsFile, HugePaths,
    ::testing::Values(HugePathsCase {"FarBeyondWhatItsCatalogueCanNeed", 3, off_t(5) << 30,
                          "more than the 1144576 that its catalogue can need"},
        HugePathsCase {"WithinWhatItsCatalogueCanNeedButNotInMemory", 20000, off_t(600) << 20,
            "there is not enough memory to read its 629145600 bytes"}),
    [](const ::testing::TestParamInfo<HugePathsCase>& info) { return std::string(info.param.name); });

// A paths file whose stamp names the catalogue text beside it but whose entries are another tree's (the same books,
// two of them the other way round): the load that gives the nodes their paths as it makes them stops at the first
// node that is not its entry's, and the entries find their books by their places instead, never by their index.
TEST_F(PathsFileTest, AFileStampedForTheTextButOfAnotherTreeFindsItsBooksByTheirPlaces)
{
    Catalogue tree;
    build(tree, kLibrary);
    save(tree);
    const std::string text = readFile(m_file);
    const CatalogueStamp stamp {text.size(), contentHash(text), tree.nodeCount()};
    Catalogue other;
    std::string swapped = kLibrary;
    const std::string books = "\tT1 [/a/t1]\n\tT2 [/a/t2]";
    swapped.replace(swapped.find(books), books.size(), "\tT2 [/a/t2]\n\tT1 [/a/t1]");
    build(other, swapped);
    const PathsText paths = encodePaths(other, stamp);
    writeFile(m_paths, std::string(paths.view()));

    std::string expected = outline(tree, true);
    for (const char* lost : {" [/a/u1]", " [/a/u2]"})
        expected.erase(expected.find(lost), std::string(lost).size());
    PathsLoad how;
    EXPECT_EQ(load(&how), expected);
    EXPECT_EQ(how.from, From::Places);
    EXPECT_EQ(how.attached, 7u);
}

// A tree large enough for its paths file to be made in parts on several threads: its bytes are the same however
// many threads the process may run on, so that a file saved on one machine stays as it is on another, and the
// bytes given early while the rest is made are the file's own, in order.
TEST_F(PathsFileTest, ThePathsFilesBytesDoNotDependOnTheThreadsThatMakeIt)
{
    Catalogue tree;
    for (int a = 0; tree.nodeCount() < 150000; ++a) {
        CatalogueNode* author = tree.appendNode(nullptr, "Author " + std::to_string(a % 40000));
        for (int b = 0; b < a % 5; ++b) {
            const std::string title = "Book " + std::to_string(b % 3);
            if ((a + b) % 7 != 0)
                tree.appendBook(author, title, "/library/" + std::to_string(a / 10) + "/" + title);
            else
                tree.appendNode(author, title);
        }
    }
    const CatalogueStamp stamp {1, 2, tree.nodeCount()};
    // The bytes given early, one piece after another, laid where they go: all but the header and trailer.
    std::string early;
    std::size_t earlyFrom = 0;
    const PathsSink collect = [&early, &earlyFrom](std::size_t at, std::string_view bytes) {
        if (early.empty())
            earlyFrom = at;
        ASSERT_EQ(at, earlyFrom + early.size()) << "a piece out of order";
        early.append(bytes);
    };
    const auto bodyOf = [](const PathsText& text) { return text.view().substr(64, text.size - 64 - 8); };
    PathsText everyThread = encodePaths(tree, collect);
    sealPaths(everyThread, stamp);
    EXPECT_EQ(earlyFrom, 64u);
    EXPECT_TRUE(early == bodyOf(everyThread)) << "the early bytes are not the file's";
    early.clear();
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    PathsText oneThread = encodePaths(tree, collect);
    sealPaths(oneThread, stamp);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_TRUE(early == bodyOf(oneThread)) << "the early bytes on one thread are not the file's";
    EXPECT_GT(everyThread.entries, 50000u);
    EXPECT_TRUE(everyThread.view() == oneThread.view()) << "the files differ";

    Catalogue back;
    for (std::size_t a = 0; a < tree.topLevelCount(); ++a) {
        CatalogueNode* author = back.appendNode(nullptr, tree.topLevel(a)->text());
        for (std::size_t b = 0; b < tree.topLevel(a)->childCount(); ++b)
            back.appendNode(author, tree.topLevel(a)->child(b)->text());
    }
    EXPECT_EQ(applyPaths(back, stamp, oneThread.view()).from, From::Stamp);
    EXPECT_TRUE(outline(back, true) == outline(tree, true)) << "the paths came back in other places";
}

// More top-level nodes than the encoding gives one thread at a time, with stretches that hold no path at all and
// an author twice at the top: every path comes back in its place, by index and by places.
TEST_F(PathsFileTest, AWideCatalogueKeepsEveryPathAcrossTheEncodingsChunks)
{
    Catalogue tree;
    for (int a = 0; a < 30000; ++a) {
        CatalogueNode* author = tree.appendNode(nullptr, a == 29999 ? "Author 7" : "Author " + std::to_string(a));
        const bool withPaths = (a / 5000) % 2 == 0 || a == 12345;
        for (int b = 0; b < 2; ++b) {
            const std::string title = "Book " + std::to_string(b);
            if (withPaths)
                tree.appendBook(author, title, "/lib/" + std::to_string(a) + "/" + title);
            else
                tree.appendNode(author, title);
        }
    }
    save(tree);
    PathsLoad how;
    // Compared whole, not diffed: an outline of 90,000 lines.
    EXPECT_TRUE(load(&how) == outline(tree, true)) << "the paths came back in other places";
    EXPECT_EQ(how.from, From::Stamp);

    // The same catalogue rewritten by another program with LF line ends: all but the two authors "Author 7", one
    // place, keep their paths.
    std::string text = readFile(m_file);
    std::erase(text, '\r');
    writeFile(m_file, text);
    Catalogue loaded;
    CatalogueSession session(m_file, "");
    session.open(loaded, Access::Exclusive, IfMissing::Fail);
    EXPECT_EQ(session.pathsLoaded().from, From::Places);
    std::size_t withPath = 0;
    for (std::size_t a = 0; a < loaded.topLevelCount(); ++a) {
        for (std::size_t b = 0; b < 2; ++b) {
            const CatalogueNode* book = loaded.child(loaded.topLevel(a), b);
            const CatalogueNode* original = tree.child(tree.topLevel(a), b);
            if (book->hasPath()) {
                ++withPath;
                EXPECT_EQ(book->path(), original->path()) << a << " " << b;
            } else if (a != 7 && a != 29999) {
                EXPECT_FALSE(original->hasPath()) << a << " " << b;
            }
        }
    }
    EXPECT_EQ(withPath, session.pathsLoaded().attached);
    EXPECT_EQ(session.pathsLoaded().dropped, 2u) << "the books of the first \"Author 7\"; the second has none";
}

// A save whose paths file would get the bytes it holds already leaves it as it is; the catalogue is written all
// the same.
TEST_F(PathsFileTest, APathsFileThatHoldsItsNewBytesAlreadyStays)
{
    Catalogue tree;
    build(tree, kLibrary);
    save(tree);
    struct stat before = {};
    struct stat catalogueBefore = {};
    ASSERT_EQ(::stat(m_paths.c_str(), &before), 0);
    ASSERT_EQ(::stat(m_file.c_str(), &catalogueBefore), 0);
    save(tree);
    struct stat after = {};
    struct stat catalogueAfter = {};
    ASSERT_EQ(::stat(m_paths.c_str(), &after), 0);
    ASSERT_EQ(::stat(m_file.c_str(), &catalogueAfter), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_NE(catalogueAfter.st_ino, catalogueBefore.st_ino) << "the catalogue is saved, as every time";
    // What a save killed before its renames leaves beside it goes all the same.
    writeFile(m_paths + ".tmp-Left01", "a killed save's");
    save(tree);
    EXPECT_EQ(names(), (std::set<std::string> {"Vellora.dat", "Vellora.dat.paths"}));

    tree.setText(tree.topLevel(1), "B renamed");
    save(tree);
    ASSERT_EQ(::stat(m_paths.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    PathsLoad how;
    EXPECT_EQ(load(&how), outline(tree, true));
    EXPECT_EQ(how.from, From::Stamp);
}

// A paths file whose every entry is as the save makes it, but whose header or trailer is not, is written again:
// the entries found the same while they were made spare the check for a file that stays only their own bytes.
TEST_F(PathsFileTest, APathsFileChangedOnlyOutsideItsEntriesIsWrittenAgain)
{
    Catalogue tree;
    build(tree, kLibrary);
    save(tree);
    const std::string saved = readFile(m_paths);
    ASSERT_GT(saved.size(), 2u);
    for (const std::size_t at : {std::size_t {0}, saved.size() - 1}) {
        SCOPED_TRACE(at == 0 ? "header" : "trailer");
        std::string changed = saved;
        changed[at] = static_cast<char>(changed[at] ^ 0x20);
        writeFile(m_paths, changed);
        save(tree);
        EXPECT_EQ(readFile(m_paths), saved);
    }
}

TEST_F(PathsFileTest, AMissingPathsFileMeansNoPathsAndNoBackup)
{
    Catalogue tree;
    build(tree, kLibrary);
    save(tree);
    std::filesystem::remove(m_paths);
    PathsLoad how;
    EXPECT_EQ(load(&how), outline(tree));
    EXPECT_EQ(how.from, From::Nothing);

    // An empty one holds nothing to keep either.
    writeFile(m_paths, "");
    Catalogue loaded;
    CatalogueSession session(m_file, "");
    session.open(loaded, Access::Exclusive, IfMissing::Fail);
    EXPECT_EQ(session.pathsLoaded().from, From::Damaged);
    session.save(loaded);
    EXPECT_EQ(names(), (std::set<std::string> {"Vellora.dat", "Vellora.dat.paths"}));
}

// A tree whose nodes were never given a path is not walked for them, one that had a path is: both, large enough
// to be shared among threads, make the bytes of an empty tree's paths file.
TEST_F(PathsFileTest, ATreeWithoutPathsMakesTheBytesOfAnEmptyOne)
{
    const CatalogueStamp stamp {1, 2, 3};
    const auto sealed = [&stamp](const Catalogue& tree, std::size_t entries = 0) {
        PathsText text = encodePaths(tree, PathsSink());
        sealPaths(text, stamp);
        EXPECT_EQ(text.entries, entries);
        return std::string(text.view());
    };
    const std::string empty = sealed(Catalogue());
    Catalogue tree;
    for (int a = 0; tree.nodeCount() < 120000; ++a) {
        CatalogueNode* author = tree.appendNode(nullptr, "Author " + std::to_string(a));
        for (int b = 0; b < 3; ++b)
            tree.appendNode(author, "Book " + std::to_string(b));
    }
    ASSERT_FALSE(tree.mayHavePaths());
    EXPECT_TRUE(sealed(tree) == empty);
    CatalogueNode* book = tree.topLevel(7)->child(1);
    tree.setPath(book, "/library/b");
    EXPECT_TRUE(sealed(tree, 1) != empty);
    tree.movePath(book, tree.topLevel(7)->child(0));
    tree.movePath(tree.topLevel(8), tree.topLevel(7)->child(0)); // and gone again
    ASSERT_TRUE(tree.mayHavePaths());
    EXPECT_TRUE(sealed(tree) == empty);
}

TEST_F(PathsFileTest, ACatalogueWithoutPathsGetsNoPathsFileButEmptiesOneThatIsThere)
{
    Catalogue tree;
    build(tree, "A\n\tT\n");
    save(tree);
    EXPECT_EQ(names(), std::set<std::string> {"Vellora.dat"});

    Catalogue withPath;
    build(withPath, "A\n\tT [/t]\n");
    save(withPath);
    EXPECT_EQ(names(), (std::set<std::string> {"Vellora.dat", "Vellora.dat.paths"}));
    // The book's path goes (the book was removed and added again from a catalogue file, say): the file stays,
    // and says so.
    save(tree);
    EXPECT_EQ(names(), (std::set<std::string> {"Vellora.dat", "Vellora.dat.paths"}));
    PathsLoad how;
    EXPECT_EQ(load(&how), "A\n\tT\n");
    EXPECT_EQ(how.from, From::Stamp);
    EXPECT_EQ(how.attached, 0u);
}

TEST_F(PathsFileTest, APathsFileThatIsNoRegularFileFailsTheSaveAndChangesNothing)
{
    Catalogue tree;
    build(tree, "A\n\tT [/t]\n");
    save(tree);
    const std::string stored = readFile(m_file);
    std::filesystem::remove(m_paths);
    std::filesystem::create_directory(m_paths);

    Catalogue loaded;
    CatalogueSession session(m_file, "");
    session.open(loaded, Access::Exclusive, IfMissing::Fail);
    EXPECT_EQ(outline(loaded, true), "A\n\tT\n");
    try {
        session.save(tree);
        FAIL() << "the save must fail";
    } catch (const CatalogueError& error) {
        EXPECT_EQ(error.kind(), CatalogueError::Kind::NotRegularFile);
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + m_paths);
    }
    EXPECT_EQ(readFile(m_file), stored);
    EXPECT_TRUE(std::filesystem::is_directory(m_paths));
}

TEST_F(PathsFileTest, ANewPathsFileTakesTheCataloguesPermissions)
{
    Catalogue tree;
    build(tree, "A\n");
    save(tree);
    ASSERT_EQ(::chmod(m_file.c_str(), 0640), 0);
    Catalogue withPath;
    build(withPath, "A\n\tT [/home/me/private/t.txt]\n");
    save(withPath);
    struct stat info = {};
    ASSERT_EQ(::stat(m_paths.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

} // namespace
