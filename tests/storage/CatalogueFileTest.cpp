// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/CatalogueFile.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/CatalogueObserver.h"

#include "FileContents.h"
#include "RecordingObserver.h"
#include "SmallStack.h"
#include "TempDirectory.h"
#include "TreeOutline.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vellora;
using vellora::test::outline;
using vellora::test::readFile;
using vellora::test::RecordingObserver;
using vellora::test::runOnSmallStack;
using vellora::test::writeFile;

namespace {

// Level and text stay apart here, so a text that itself holds a TAB or a line end cannot be
// mistaken for tree structure, as it could be in an outline. Level 0 is the top level.
std::vector<std::pair<int, std::string>> nodesOf(const Catalogue& tree)
{
    std::vector<std::pair<int, std::string>> nodes;
    tree.forEachDepthFirst([&nodes](const CatalogueNode& node, int level) { nodes.emplace_back(level, node.text()); });
    return nodes;
}

// The example catalogue: A (S (T1, T2), T3), B (T4).
void buildExample(Catalogue& tree)
{
    CatalogueNode* a = tree.appendNode(nullptr, "A");
    CatalogueNode* s = tree.appendNode(a, "S");
    tree.appendNode(s, "T1");
    tree.appendNode(s, "T2");
    tree.appendNode(a, "T3");
    CatalogueNode* b = tree.appendNode(nullptr, "B");
    tree.appendNode(b, "T4");
}

// The exact form a save must produce: one TAB per level, then the text, then CR LF, also after the
// last line. T1 sits at level 2, so its line starts with two TABs.
const std::string kExampleFile = "A\r\n\tS\r\n\t\tT1\r\n\t\tT2\r\n\tT3\r\nB\r\n\tT4\r\n";
// The same tree as the outline helper shows it, with LF alone, so one constant serves every
// line-end variant of the input.
const std::string kExampleOutline = "A\n\tS\n\t\tT1\n\t\tT2\n\tT3\nB\n\tT4\n";

// Only CatalogueError is turned into a string; an exception of another type passes through and
// fails the calling test. The placeholder makes a missing error readable in a failed comparison.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CatalogueError& error) {
        return error.what();
    }
    return "<no CatalogueError>";
}

// An empty optional means that no CatalogueError was thrown, and it compares unequal to every
// kind.
std::optional<CatalogueError::Kind> kindOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CatalogueError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// GoogleTest builds a new fixture object for each test, so each test works in its own temporary
// directory and cannot see files left by another.
class CatalogueFileTest : public ::testing::Test
{
protected:
    // Lists the directory itself, not its subdirectories. Names starting with a dot are included,
    // so a leftover working file beside the catalogue shows up whatever it is called. The set
    // removes the dependence on directory order.
    std::set<std::string> entries()
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Must stay the first member: members are initialised in declaration order, and the two paths
    // below are computed from it.
    vellora::test::TempDirectory m_temp;
    const std::string m_dir = m_temp.path();
    const std::string m_file = m_temp.pathOf("Vellora.dat");
};

// ---- Loading ------------------------------------------------------------------------------------------------

struct LoadCase
{
    // Becomes part of the test name, so it must be unique in the table and consist of letters,
    // digits and underscores.
    const char* name;
    // A std::string, because the bytes may include NUL. Cases with a NUL pass an explicit length,
    // since construction from a plain literal would stop at the first one.
    std::string bytes;
    // For a failing load this is what the tree keeps: the nodes read before the offending line.
    std::string expected; // outline after the load
    std::string error; // empty: the load succeeds
};

// The indent is the run of leading TABs and spaces, each counting as one level. A line may go at
// most one level deeper than the line before: after "A" at level 0, an indent of 1 is a child but
// an indent of 2 stops the load. The first line is special, as an indent of 1 there still gives a
// top-level node, while 2 is refused. Going back to a shallower level is possible from any depth.
const LoadCase kLoadCases[] = {
    {"ExampleWithCrLf", kExampleFile, kExampleOutline, ""},
    {"LfAlone", "A\n\tS\n\t\tT1\n\t\tT2\n\tT3\nB\n\tT4\n", kExampleOutline, ""},
    {"CrAlone", "A\r\tS\r\t\tT1\r\t\tT2\r\tT3\rB\r\tT4\r", kExampleOutline, ""},
    {"MixedLineEnds", "A\r\n\tS\n\t\tT1\r\t\tT2\r\n\tT3\nB\r\tT4", kExampleOutline, ""},
    {"LfCrIsTwoLineEnds", "A\n\rB", "A\n\nB\n", ""},
    {"CrCrIsTwoLineEnds", "A\r\rB\r\n", "A\n\nB\n", ""},
    {"ZeroBytes", "", "", ""},
    {"OneLineEndIsOneEmptyNode", "\r\n", "\n", ""},
    {"NoLineEndAfterTheLastLine", "A\r\n\tB", "A\n\tB\n", ""},
    {"BlankLineBetweenAuthors", "A\r\n\r\nB\r\n", "A\n\nB\n", ""},
    {"TabsOnlyLineIsEmptyChild", "A\r\n\tB\r\n\t\t\r\n", "A\n\tB\n\t\t\n", ""},
    {"FirstLineIndentedByOneIsTopLevel", "\tA\r\n\tB\r\n", "A\n\tB\n", ""},
    {"ReturnsToAnyShallowerLevel", "A\r\n\tB\r\n\t\tC\r\n\t\t\tD\r\n\tE\r\nF\r\n", "A\n\tB\n\t\tC\n\t\t\tD\n\tE\nF\n",
        ""},
    {"TopLevelAfterDeeperLines", "A\r\n\tB\r\n\t\tC\r\nD\r\n", "A\n\tB\n\t\tC\nD\n", ""},
    {"LeadingSpaceNestsUnderABook", "A\r\n\tB\r\n\t T\r\n", "A\n\tB\n\t\tT\n", ""},
    {"SpacesAndTabsMixInTheIndent", "A\r\n\tB\r\n \tC\r\n  \tD\r\n", "A\n\tB\n\t\tC\n\t\t\tD\n", ""},
    {"TrailingBlanksAreKept", "A  \r\n\tB\t \r\n", "A  \n\tB\t \n", ""},
    {"NulEndsTheText", std::string("A\r\n\tB\0", 6), "A\n\tB\n", ""},
    {"NulsAfterTheTextArePadding", std::string("A\r\n\tB\r\n\0\0\0", 10), "A\n\tB\n", ""},
    // A save never writes a NUL: data after one is a file that did not load whole.
    {"LinesAfterANulAreAFailedLoad", std::string("A\r\n\tB\0x\r\n\tC\r\n", 13), "A\n\tB\n", "Invalid stream format"},
    {"NulInsideTheTextIsAFailedLoad", std::string("A\r\n\tB\0C\r\nD\r\n", 12), "A\n\tB\n", "Invalid stream format"},
    {"NulAtTheStartIsAFailedLoad", std::string("\0A\r\n", 4), "", "Invalid stream format"},
    {"LoneSubIsSkipped", "A\r\n\x1A\r\n\tB\r\n\x1A", "A\n\tB\n", ""},
    {"SubWithAnotherByteIsANode", "A\r\n\x1A\x1A\r\n\x1A \r\n", "A\n\x1A\x1A\n\x1A \n", ""},
    {"IndentedSubIsANode", "A\r\n\t\x1A\r\n", "A\n\t\x1A\n", ""},
    {"SubOnlyFileIsEmpty", "\x1A", "", ""},
    {"TextBrokenByALineEndBecomesTwoNodes", "A\r\n\tB\rC\r\n", "A\n\tB\nC\n", ""},
    {"TooDeepAfterAnAuthor", "A\r\n\t\tB\r\n", "A\n", "Invalid item level assignment"},
    {"LeadingSpaceUnderTheAuthorIsTooDeep", "A\r\n\t T\r\nB\r\n", "A\n", "Invalid item level assignment"},
    {"TooDeepStopsTheLoad", "A\r\n\tB\r\n\t\t\t\tX\r\nC\r\n\tD\r\n", "A\n\tB\n", "Invalid item level assignment"},
    {"FirstLineIndentedByTwo", "\t\tA\r\nB\r\n", "", "Invalid item level assignment"},
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// LoadCase. Failure messages then show the case name instead of a dump of the object's bytes.
void PrintTo(const LoadCase& c, std::ostream* out)
{
    *out << c.name;
}

class LoadCatalogueCases : public CatalogueFileTest, public ::testing::WithParamInterface<LoadCase>
{
};

TEST_P(LoadCatalogueCases, BuildsTheTreeByTheReadingRules)
{
    const LoadCase& c = GetParam();
    writeFile(m_file, c.bytes);
    Catalogue tree;
    // The nested call makes "node" a child of "old", so the load has to clear more than the top
    // level.
    tree.appendNode(tree.appendNode(nullptr, "old"), "node"); // a load replaces whatever was there
    if (c.error.empty()) {
        EXPECT_NO_THROW(LoadCatalogue(tree, m_file));
    } else {
        // A failing case is loaded twice, once for the message and once for the kind. The second
        // load starts from the partial tree of the first, so the outline below also shows that
        // partial results do not pile up.
        EXPECT_EQ(messageOf([&] { LoadCatalogue(tree, m_file); }), c.error);
        // The kind tells a caller that the file holds more than the tree now does, so it must not be saved over.
        EXPECT_EQ(kindOf([&] { LoadCatalogue(tree, m_file); }), CatalogueError::Kind::PartLoaded);
    }
    EXPECT_EQ(outline(tree), c.expected);
    // Compares the tree's own count with an actual walk, which catches a count that was not
    // brought back in step by the reset or by a load that stopped early.
    EXPECT_EQ(tree.nodeCount(), nodesOf(tree).size());
}

// The generator replaces GoogleTest's numeric suffixes with the case names, so a single case can
// be picked with a filter.
INSTANTIATE_TEST_SUITE_P(CatalogueFile, LoadCatalogueCases, ::testing::ValuesIn(kLoadCases),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST_F(CatalogueFileTest, LoadedNodesHaveNoPathsAndDuplicatesStaySeparate)
{
    // The two equal authors must stay two nodes, the second without children; a load that looked
    // authors up by text would merge them.
    writeFile(m_file, "A\r\n\tT\r\nA\r\n");
    Catalogue tree;
    LoadCatalogue(tree, m_file);
    ASSERT_EQ(tree.topLevelCount(), 2u);
    EXPECT_EQ(tree.topLevel(0)->text(), "A");
    EXPECT_EQ(tree.topLevel(1)->text(), "A");
    tree.forEachDepthFirst([](const CatalogueNode& node, int) { EXPECT_FALSE(node.hasPath()) << node.text(); });
}

TEST_F(CatalogueFileTest, UnopenableFileLeavesTheTreeUnchanged)
{
    writeFile(m_dir + "/plain", "A\r\n");
    std::filesystem::create_directory(m_dir + "/adir");
    // Four ways to fail: no such file, a plain file used as a directory, a directory in place of
    // the file, and a parent directory that does not exist.
    const std::string names[]
        = {m_dir + "/missing.dat", m_dir + "/plain/Vellora.dat", m_dir + "/adir", m_dir + "/nodir/Vellora.dat"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Catalogue tree;
        buildExample(tree);
        // The message carries the path exactly as the caller passed it. The example tree must
        // survive, so the file has to be opened before the tree is cleared.
        EXPECT_EQ(messageOf([&] { LoadCatalogue(tree, name); }), "Cannot open file " + name);
        EXPECT_EQ(outline(tree), kExampleOutline);
    }
}

TEST_F(CatalogueFileTest, LoadIsOneResetForObserversAlsoWhenItStopsEarly)
{
    // The second file stops at C: its indent is 4, while B at level 1 allows at most 2.
    const std::string files[] = {kExampleFile, "A\r\n\tB\r\n\t\t\t\tC\r\n"};
    for (const std::string& bytes : files) {
        SCOPED_TRACE(bytes);
        writeFile(m_file, bytes);
        Catalogue tree;
        tree.appendNode(nullptr, "old");
        RecordingObserver observer(tree);
        tree.setObserver(&observer);
        // The error is expected for the second file only; the calls recorded up to then are what
        // counts, so it is swallowed here.
        try {
            LoadCatalogue(tree, m_file);
        } catch (const CatalogueError&) {
        }
        // One pair for the whole load, with no calls for single nodes, and the closing call
        // arrives even when the load ends in an error.
        const std::vector<std::string> expected = {"reset?", "reset"};
        EXPECT_EQ(observer.calls, expected);
    }
}

TEST_F(CatalogueFileTest, LoadThatCannotOpenAndSaveReportNothing)
{
    Catalogue tree;
    buildExample(tree);
    // Attached after the example is built, so that those insertions are not among the recorded
    // calls.
    RecordingObserver observer(tree);
    tree.setObserver(&observer);
    EXPECT_THROW(LoadCatalogue(tree, m_dir + "/missing.dat"), CatalogueError);
    SaveCatalogue(tree, m_file);
    EXPECT_EQ(observer.calls, std::vector<std::string> {});
}

TEST_F(CatalogueFileTest, FailedNodeCreationKeepsTheNodesMadeBefore)
{
    writeFile(m_file, kExampleFile);
    Catalogue tree;
    int made = 0;
    // The fourth creation is the first to fail: the counter passes 1, 2 and 3 for A, S and T1, and
    // reaches 4 at T2. The hook belongs to the class, not to this tree.
    Catalogue::setAllocationFailureForTesting([&made] { return ++made > 3; });
    const std::string message = messageOf([&] { LoadCatalogue(tree, m_file); });
    // Must be cleared before the test ends, because the hook would otherwise act on later tests
    // and refer to a local counter that no longer exists.
    Catalogue::setAllocationFailureForTesting(nullptr);
    EXPECT_EQ(message, "Unable to insert an item");
    EXPECT_EQ(outline(tree), "A\n\tS\n\t\tT1\n");
}

// ---- Saving -------------------------------------------------------------------------------------------------

TEST_F(CatalogueFileTest, SavesTheExampleByteForByte)
{
    Catalogue tree;
    buildExample(tree);
    SaveCatalogue(tree, m_file);
    EXPECT_EQ(readFile(m_file), kExampleFile);
    EXPECT_EQ(outline(tree), kExampleOutline);
    // Nothing but the catalogue may remain in the directory after a successful save.
    EXPECT_EQ(entries(), std::set<std::string> {"Vellora.dat"});
}

TEST_F(CatalogueFileTest, EmptyTreeReplacesTheFileWithZeroBytes)
{
    writeFile(m_file, kExampleFile);
    Catalogue tree;
    SaveCatalogue(tree, m_file);
    EXPECT_EQ(readFile(m_file), "");
}

TEST_F(CatalogueFileTest, SaveDropsPathsAndKeepsRawBytesAndTrailingBlanks)
{
    Catalogue tree;
    CatalogueNode* author = tree.appendNode(nullptr, "\xCF\xF3\xF8\xEA\xE8\xED  "); // Пушкин, two spaces
    tree.appendBook(author, "\xC5\xE2\xE3\xE5\xED\xE8\xE9 \x98\xFF\t", "/books/onegin.txt");
    // An empty text still takes a line of its own: one TAB for the level, then CR LF.
    tree.appendNode(author, "");
    SaveCatalogue(tree, m_file);
    // Leading blanks would be read as indent, but trailing ones belong to the text, so the
    // author's two spaces and the book's final TAB appear before the CR LF. The book's path
    // appears nowhere.
    const std::string expected = "\xCF\xF3\xF8\xEA\xE8\xED  \r\n\t\xC5\xE2\xE3\xE5\xED\xE8\xE9 \x98\xFF\t\r\n\t\r\n";
    EXPECT_EQ(readFile(m_file), expected);
    ASSERT_TRUE(author->child(0)->hasPath()); // the tree itself is left as it was

    Catalogue loaded;
    LoadCatalogue(loaded, m_file);
    ASSERT_EQ(outline(loaded), outline(tree));
    EXPECT_FALSE(loaded.firstTopLevel()->child(0)->hasPath());
}

struct NearestFormCase
{
    const char* name;
    std::string text;
    bool topLevel; // else the text is a child of the author "A"
    std::string line; // what the file holds for it, without the indent and CR LF
};

// Leading TABs, spaces, CRs and LFs are dropped, and each later CR or LF becomes one space, so
// "X\r\nY" turns into X, two spaces, Y. The text is cut at its first NUL. A lone SUB at the top
// level gets a trailing space, since a load skips a line holding nothing else; below the top level
// the indent already makes the line different.
const NearestFormCase kNearestForms[] = {
    {"LeadingTab", "\tX", false, "X"},
    {"LeadingSpaces", "  X", false, "X"},
    {"MixedLeadingBlanks", " \t \tX Y", true, "X Y"},
    {"InnerCrLf", "X\r\nY", false, "X  Y"},
    {"InnerLoneCrAndLf", "X\rY\nZ", true, "X Y Z"},
    {"LeadingLineEndIsDroppedLikeABlank", "\r\n\tX", false, "X"},
    {"CutAtTheFirstNul", std::string("X\0Y\rZ", 5), false, "X"},
    {"NulBeforeALineEnd", std::string("X \0\r\nY", 6), true, "X "},
    {"OnlyANul", std::string("\0", 1), true, ""},
    {"OnlyBlanks", " \t ", false, ""},
    {"LoneSubAtTopLevel", "\x1A", true, "\x1A "},
    {"LoneSubAfterBlanksAtTopLevel", " \x1A", true, "\x1A "},
    {"LoneSubBelowTopLevelIsCarried", "\x1A", false, "\x1A"},
    {"TrailingBlanksAreCarried", "X \t", false, "X \t"},
};

void PrintTo(const NearestFormCase& c, std::ostream* out)
{
    *out << c.name;
}

class NearestFormCases : public CatalogueFileTest, public ::testing::WithParamInterface<NearestFormCase>
{
};

TEST_P(NearestFormCases, WritesATextTheFormatCannotCarryAsOneNodeInItsPlace)
{
    const NearestFormCase& c = GetParam();
    Catalogue tree;
    CatalogueNode* author = tree.appendNode(nullptr, "A");
    // The text stands between two known neighbours, so writing it as two lines, or as none, would
    // shift Z or change the shape.
    tree.appendNode(c.topLevel ? nullptr : author, c.text);
    tree.appendNode(nullptr, "Z"); // a later node must keep its place as well
    SaveCatalogue(tree, m_file);

    const std::string expected = c.topLevel ? "A\r\n" + c.line + "\r\nZ\r\n" : "A\r\n\t" + c.line + "\r\nZ\r\n";
    EXPECT_EQ(readFile(m_file), expected);
    // The adjustment happens only in what is written; the tree keeps its three nodes.
    EXPECT_EQ(tree.nodeCount(), 3u);

    Catalogue loaded;
    LoadCatalogue(loaded, m_file);
    const std::string shape = c.topLevel ? "A\n" + c.line + "\nZ\n" : "A\n\t" + c.line + "\nZ\n";
    EXPECT_EQ(outline(loaded), shape);
}

INSTANTIATE_TEST_SUITE_P(CatalogueFile, NearestFormCases, ::testing::ValuesIn(kNearestForms),
    [](const ::testing::TestParamInfo<NearestFormCase>& info) { return info.param.name; });

TEST_F(CatalogueFileTest, SaveKeepsThePermissionsOfTheReplacedFile)
{
    writeFile(m_file, "old\r\n");
    // With a umask of 022 a new file would get 0644, so finding 0640 afterwards shows that the
    // mode came from the old file.
    ASSERT_EQ(::chmod(m_file.c_str(), 0640), 0);
    Catalogue tree;
    buildExample(tree);
    SaveCatalogue(tree, m_file);
    struct stat info = {};
    ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
    // The mask removes the file type bits, which stat reports in the same field.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(m_file), kExampleFile);
}

TEST_F(CatalogueFileTest, SaveThroughALinkReplacesTheLinkedFileAndKeepsTheLink)
{
    ASSERT_EQ(::mkdir((m_dir + "/real").c_str(), 0755), 0);
    const std::string linked = m_dir + "/real/books.dat";
    writeFile(linked, "old\r\n");
    // A relative target is resolved from the directory that holds the link, not from the working
    // directory of the process.
    ASSERT_EQ(::symlink("real/books.dat", m_file.c_str()), 0);
    Catalogue tree;
    buildExample(tree);
    SaveCatalogue(tree, m_file);
    struct stat info = {};
    // lstat looks at the link itself; stat would follow it and could not tell whether the link was
    // replaced by a plain file.
    ASSERT_EQ(::lstat(m_file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(readFile(linked), kExampleFile);
    EXPECT_EQ(entries(), (std::set<std::string> {"Vellora.dat", "real"}));
}

TEST_F(CatalogueFileTest, NewFileTakesItsPermissionsFromTheUmask)
{
    // The expected mode is 0666 with the umask bits removed: 022 leaves 0644, 077 leaves 0600, and
    // 0 leaves all of it.
    const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {077, 0600}, {0, 0666}};
    Catalogue tree;
    buildExample(tree);
    for (const auto& [mask, mode] : cases) {
        SCOPED_TRACE(mask);
        // Each round needs a file that does not exist yet, because a save over an existing one
        // keeps its permissions.
        std::filesystem::remove(m_file);
        // The umask belongs to the whole process, so it is put back right after the save, before
        // an assertion can leave the test.
        const mode_t previous = ::umask(mask);
        SaveCatalogue(tree, m_file);
        ::umask(previous);
        struct stat info = {};
        ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
    }
}

TEST_F(CatalogueFileTest, NoDirectoryToCreateInFailsAndLeavesNothingBehind)
{
    writeFile(m_dir + "/plain", "A\r\n");
    std::filesystem::create_directory(m_dir + "/adir");
    const std::string names[] = {m_dir + "/nodir/Vellora.dat", m_dir + "/plain/Vellora.dat", m_dir + "/adir"};
    Catalogue tree;
    buildExample(tree);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(messageOf([&] { SaveCatalogue(tree, name); }), "Cannot create file " + name);
        EXPECT_EQ(readFile(m_dir + "/plain"), "A\r\n");
        // A working file created inside the directory that was named as the target would show up
        // here.
        EXPECT_TRUE(std::filesystem::is_empty(m_dir + "/adir"));
        EXPECT_EQ(entries(), (std::set<std::string> {"adir", "plain"}));
    }
    EXPECT_EQ(outline(tree), kExampleOutline);
}

TEST_F(CatalogueFileTest, FileLockedElsewhereIsInUseForLoadAndSave)
{
    writeFile(m_file, "Old\r\n\tBook\r\n");
    // flock locks belong to the open file description: a second open() conflicts like another process.
    const int holder = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // LOCK_NB makes a conflict fail at once instead of blocking the test run.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    Catalogue tree;
    buildExample(tree);
    // A locked file gives the same message as one that cannot be opened, and the tree is left
    // alone in this case too.
    EXPECT_EQ(messageOf([&] { LoadCatalogue(tree, m_file); }), "Cannot open file " + m_file);
    EXPECT_EQ(outline(tree), kExampleOutline);
    EXPECT_EQ(messageOf([&] { SaveCatalogue(tree, m_file); }), "Cannot create file " + m_file);
    EXPECT_EQ(readFile(m_file), "Old\r\n\tBook\r\n");
    EXPECT_EQ(entries(), std::set<std::string> {"Vellora.dat"});

    ::close(holder);
    // Closing the only descriptor of that open file description released the lock, so both
    // operations now succeed on the same path.
    EXPECT_NO_THROW(LoadCatalogue(tree, m_file));
    EXPECT_EQ(outline(tree), "Old\n\tBook\n");
    EXPECT_NO_THROW(SaveCatalogue(tree, m_file));
}

TEST_F(CatalogueFileTest, SaveHoldsTheLockSoTheFileIsFreeAfterwards)
{
    Catalogue tree;
    buildExample(tree);
    SaveCatalogue(tree, m_file);
    SaveCatalogue(tree, m_file); // a save must not leave the file locked for the next one
    const int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // This descriptor has its own open file description, so the exclusive lock is granted only if
    // no other one still holds a lock on the file.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

// Lowers the file size limit for one scope, with SIGXFSZ ignored so that the write fails instead of the process.
class FileSizeLimit
{
public:
    // Acts on the whole process, so an object should live only around the call under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write returns an error that the save can report.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lowered = m_old;
        // Only the soft limit is lowered. The hard limit stays, which lets an unprivileged process
        // raise the soft one again in the destructor.
        lowered.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // The limit is lifted before the old handler returns, so there is no moment when a long write
    // could raise the signal with its default action.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // A constructor cannot use ASSERT macros, so the outcome is kept for the test to check.
    bool ok() const { return m_ok; }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

TEST_F(CatalogueFileTest, WriteFailingPartWayKeepsTheOldFileWhole)
{
    const std::string old = "Old author\r\n\tOld book\r\n";
    writeFile(m_file, old);
    Catalogue tree;
    CatalogueNode* author = tree.appendNode(nullptr, "Author");
    // Each book line takes at least 16 bytes, so the text exceeds 32000 bytes and the save must
    // fail before it has written everything.
    for (int i = 0; i < 2000; ++i)
        tree.appendNode(author, "Book number " + std::to_string(i));
    std::string message;
    {
        FileSizeLimit limit(4096); // well below the text, well above the old file
        ASSERT_TRUE(limit.ok());
        // The message is only stored here; the checks run after the scope has ended, with the
        // normal limit back in force.
        message = messageOf([&] { SaveCatalogue(tree, m_file); });
    }
    EXPECT_EQ(message, "Stream write error");
    // The old content must be intact to the last byte, which rules out writing straight into the
    // existing file.
    EXPECT_EQ(readFile(m_file), old);
    EXPECT_EQ(entries(), std::set<std::string> {"Vellora.dat"});
    EXPECT_EQ(tree.nodeCount(), 2001u);

    // The same save without the limit goes through: the limit was what failed it.
    SaveCatalogue(tree, m_file);
    Catalogue loaded;
    LoadCatalogue(loaded, m_file);
    EXPECT_EQ(outline(loaded), outline(tree));
}

// ---- Round trip ---------------------------------------------------------------------------------------------

bool formatCarries(const std::string& text, int level)
{
    // A leading blank would be read as part of the indent on the next load.
    if (!text.empty() && (text[0] == '\t' || text[0] == ' '))
        return false;
    // The explicit length keeps the NUL in the search set; a plain literal would end before it.
    if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return false;
    // Only at the top level does a lone SUB form a whole line that a load skips.
    return !(level == 0 && text == "\x1A");
}

std::string randomText(std::mt19937& random)
{
    // Bytes with a meaning in the format are rare among 256 values, so about one byte in four is
    // drawn from this list instead.
    static const char kAwkward[] = {'\t', ' ', '\r', '\n', '\0', '\x1A', '-', '\xAD'};
    std::uniform_int_distribution<int> length(0, 10);
    std::uniform_int_distribution<int> coin(0, 3);
    std::uniform_int_distribution<int> awkward(0, sizeof(kAwkward) - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    // Two draws of one in four make about one text in sixteen a lone SUB, a case that random bytes
    // would seldom hit.
    if (coin(random) == 0 && coin(random) == 0)
        return "\x1A";
    std::string text;
    for (int n = length(random); n > 0; --n)
        text.push_back(coin(random) == 0 ? kAwkward[awkward(random)] : static_cast<char>(anyByte(random)));
    return text;
}

void buildRandomTree(Catalogue& tree, std::mt19937& random)
{
    std::uniform_int_distribution<int> size(0, 80);
    std::vector<CatalogueNode*> made;
    for (int n = size(random); n > 0; --n) {
        // Parents drawn from every node made so far give bushy, deep and lopsided trees alike.
        std::uniform_int_distribution<std::size_t> pick(0, made.size());
        // The range includes made.size(), one past the last index, and that extra value means the
        // top level. For the first node it is the only possible value, so no index into the empty
        // vector occurs.
        const std::size_t choice = pick(random);
        CatalogueNode* parent = choice == made.size() ? nullptr : made[choice];
        // The pointers are used as parents later, so this relies on nodes keeping their address
        // while the tree grows.
        made.push_back(tree.appendNode(parent, randomText(random)));
    }
}

TEST_F(CatalogueFileTest, RandomTreesComeBackInTheSameShape)
{
    // The seed is shown on failure, so a failing tree can be built again on its own.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        Catalogue tree;
        buildRandomTree(tree, random);
        SaveCatalogue(tree, m_file);
        const std::string saved = readFile(m_file);

        Catalogue loaded;
        ASSERT_NO_THROW(LoadCatalogue(loaded, m_file));
        // Pairs are compared rather than outlines, because the random texts may contain line ends
        // and TABs.
        const auto before = nodesOf(tree);
        const auto after = nodesOf(loaded);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            // Levels in depth-first order determine the shape of the tree completely, so equal
            // levels at every position mean equal shape.
            ASSERT_EQ(after[i].first, before[i].first) << "node " << i;
            if (formatCarries(before[i].second, before[i].first)) {
                EXPECT_EQ(after[i].second, before[i].second) << "node " << i;
            } else {
                // The exact replacement is covered by the table of nearest forms; here it is
                // enough that nothing remains that would break a line, end the text or count as
                // indent.
                EXPECT_EQ(after[i].second.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
                EXPECT_TRUE(after[i].second.empty() || (after[i].second[0] != '\t' && after[i].second[0] != ' '));
            }
        }
        // What was written once is already in the format's own form: saving it again changes nothing.
        SaveCatalogue(loaded, m_file);
        // Equal bytes show that loading and saving again is stable.
        EXPECT_EQ(readFile(m_file), saved);
    }
}

// ---- Depth --------------------------------------------------------------------------------------------------

TEST_F(CatalogueFileTest, ChainDeeperThanTheStackSavesAndLoads)
{
    constexpr std::size_t kDepth = 8000;
    std::size_t fileSize = 0;
    std::size_t loadedNodes = 0;
    // Starts below level 0 so that the top-level node is recorded too.
    int deepest = -1;
    std::string deepestText;
    // Building, saving, loading, walking and destroying both trees all happen inside the lambda,
    // so recursion by depth in any of them would run on the small stack. The results leave through
    // captured variables and are checked afterwards.
    ASSERT_NO_THROW(runOnSmallStack([&] {
        {
            // The inner scope destroys this tree before the load, so the two deep trees never
            // exist at the same time.
            Catalogue tree;
            CatalogueNode* node = nullptr;
            for (std::size_t i = 0; i < kDepth; ++i)
                node = tree.appendNode(node, std::string("n").append(std::to_string(i)));
            SaveCatalogue(tree, m_file);
        }
        fileSize = static_cast<std::size_t>(std::filesystem::file_size(m_file));
        Catalogue loaded;
        LoadCatalogue(loaded, m_file);
        loadedNodes = loaded.nodeCount();
        loaded.forEachDepthFirst([&](const CatalogueNode& node, int level) {
            if (level > deepest) {
                deepest = level;
                deepestText = node.text();
            }
        });
    }));
    // The node at level i is indented by i TABs, so the sum is 0 + 1 + ... + 7999 = 31996000.
    std::size_t expectedSize = kDepth * (kDepth - 1) / 2; // the TABs
    // Each line adds the letter n, the digits of its number and CR LF: "n0" takes 4 bytes and
    // "n7999" takes 7. Together that is 54890 bytes, for a file of 32050890.
    for (std::size_t i = 0; i < kDepth; ++i)
        expectedSize += 1 + std::to_string(i).size() + 2;
    EXPECT_EQ(fileSize, expectedSize);
    EXPECT_EQ(loadedNodes, kDepth);
    EXPECT_EQ(deepest, static_cast<int>(kDepth) - 1);
    EXPECT_EQ(deepestText, "n" + std::to_string(kDepth - 1));
}

} // namespace
