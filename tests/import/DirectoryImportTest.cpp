// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/DirectoryImport.h"

#include "TempTree.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace vellora {
namespace {

using test::ListedEntry;
using test::readdirOrder;
using test::TempTree;

// Runs DirectoryWalk over temporary trees and compares the paths its sink receives, mostly as
// whole lists. Two helpers, one for the recursive walk and one for a single directory, build a new
// DirectoryWalk per call. This matters because a walk object remembers the directories it has been
// through and adds nothing for them again. Where order counts, the expected list comes from
// readdirOrder or from a tree shaped so that only one order is possible; elsewhere both sides are
// sorted. Later tests cover link cycles, unlistable directories, a throwing sink and a low
// descriptor limit.
std::vector<std::string> walk(const std::string& dir, std::string_view mask = "*.txt")
{
    std::vector<std::string> paths;
    DirectoryWalk(mask, [&](const std::string& path, PathType) { paths.push_back(path); }).AddDirRecursive(dir);
    return paths;
}

// Collects through AddDirFiles, which stays in the one directory; like the recursive helper it
// starts with no directories remembered.
std::vector<std::string> dirFiles(const std::string& dir, std::string_view mask = "*.txt")
{
    std::vector<std::string> paths;
    DirectoryWalk(mask, [&](const std::string& path, PathType) { paths.push_back(path); }).AddDirFiles(dir);
    return paths;
}

// Takes its list by value, so the caller's copy keeps the order of the walk and can still be
// checked for it.
std::vector<std::string> sorted(std::vector<std::string> paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The walk order built from readdir alone: each subdirectory's subtree in listing order, then the files that
// keep(name) accepts. Only for trees without links to directories.
void expectedWalk(const std::string& dir, bool (*keep)(const std::string&), std::vector<std::string>& out)
{
    // The listing is kept and gone through twice, once for directories and once for files. That
    // puts the subtrees ahead of the files while each group stays in listing order.
    const auto entries = readdirOrder(dir);
    // readdirOrder reports the dot entries too; following them would lead back into this directory
    // or its parent instead of down.
    for (const ListedEntry& e : entries)
        if (e.isDirectory && e.name != "." && e.name != "..")
            expectedWalk(dir + "/" + e.name, keep, out);
    for (const ListedEntry& e : entries)
        if (!e.isDirectory && keep(e.name))
            out.push_back(dir + "/" + e.name);
}

// Unlike the mask "*.txt", this is case-sensitive, which suffices because makeMixedTree uses
// lower-case endings only. The size test must come first: for the name "m", size() - 4 would wrap
// round to a huge position and compare would throw.
bool endsWithTxt(const std::string& name)
{
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
}

// Partner of the mask "*.*", which also takes names without a dot, as the "readme" case of the
// mask table shows.
bool anyName(const std::string&)
{
    return true;
}

// A path that is not in the list gives -1, which is below every real index. An EXPECT_LT on two
// indexes therefore means something only if the left path is known to be present, which the
// comparison of the sorted lists establishes.
std::ptrdiff_t indexOf(const std::vector<std::string>& paths, const std::string& path)
{
    const auto it = std::find(paths.begin(), paths.end(), path);
    return it == paths.end() ? -1 : it - paths.begin();
}

// gtest constructs the fixture anew for each test, so directories and links made by one test do
// not show up in another.
class DirectoryImportTest : public ::testing::Test
{
protected:
    // Enough siblings that readdir order is unlikely to be creation or name order.
    void makeMixedTree()
    {
        for (const char* name : {"m", "b", "x", "a", "q"})
            tree.dir(name);
        // Parents stand before their children in the list: "b/deeper" is made before
        // "b/deeper/deepest".
        for (const char* name : {"m/inner", "b/deeper", "b/deeper/deepest", "x/.secret"})
            tree.dir(name);
        // Twelve names end in .txt and two in .htm. The only file in q is an .htm one, so under
        // "*.txt" that directory is walked but adds nothing.
        for (const char* name :
            {"z.txt", "c.txt", "k.txt", ".dot.txt", "skip.htm", "m/m1.txt", "m/m2.txt", "m/inner/i.txt", "b/b.txt",
                "b/deeper/d.txt", "b/deeper/deepest/e.txt", "x/x.txt", "x/.secret/s.txt", "q/not-a-book.htm"})
            tree.file(name);
    }

    TempTree tree;
};

TEST_F(DirectoryImportTest, WalkFollowsReaddirOrderSubtreesBeforeOwnFiles)
{
    makeMixedTree();
    // Each mask is paired with a plain predicate that picks the same names in this tree, so the
    // expected list is built without the pattern matching that is being tested.
    const struct
    {
        const char* mask;
        bool (*keep)(const std::string&);
    } masks[] = {{"*.txt", endsWithTxt}, {"*.*", anyName}};
    for (const auto& m : masks) {
        SCOPED_TRACE(m.mask);
        std::vector<std::string> expected;
        // The comparison is exact, order included; it relies on an unchanged directory being
        // listed in the same order both times.
        expectedWalk(tree.root(), m.keep, expected);
        EXPECT_EQ(walk(tree.root(), m.mask), expected);
    }
}

TEST_F(DirectoryImportTest, WalkAddsNestedFilesFirstAndHiddenOnesToo)
{
    makeMixedTree();
    const auto paths = walk(tree.root());
    EXPECT_EQ(sorted(paths),
        sorted(
            {tree.path("z.txt"), tree.path("c.txt"), tree.path("k.txt"), tree.path(".dot.txt"), tree.path("m/m1.txt"),
                tree.path("m/m2.txt"), tree.path("m/inner/i.txt"), tree.path("b/b.txt"), tree.path("b/deeper/d.txt"),
                tree.path("b/deeper/deepest/e.txt"), tree.path("x/x.txt"), tree.path("x/.secret/s.txt")}));
    // Finds the earliest position of the root's own four files. With 12 paths it has to be 12 - 4
    // = 8, so that they fill places 8 to 11 and everything from the subdirectories comes before
    // them.
    std::ptrdiff_t firstOwn = std::ptrdiff_t(paths.size());
    for (const char* own : {"z.txt", "c.txt", "k.txt", ".dot.txt"})
        firstOwn = std::min(firstOwn, indexOf(paths, tree.path(own)));
    EXPECT_EQ(firstOwn, std::ptrdiff_t(paths.size()) - 4);
    // Only a nested file against a file of the directory above it is compared. The order of m1.txt
    // and m2.txt between themselves is up to the listing.
    EXPECT_LT(indexOf(paths, tree.path("m/inner/i.txt")), indexOf(paths, tree.path("m/m1.txt")));
    EXPECT_LT(indexOf(paths, tree.path("m/inner/i.txt")), indexOf(paths, tree.path("m/m2.txt")));
    EXPECT_LT(indexOf(paths, tree.path("b/deeper/deepest/e.txt")), indexOf(paths, tree.path("b/deeper/d.txt")));
    EXPECT_LT(indexOf(paths, tree.path("b/deeper/d.txt")), indexOf(paths, tree.path("b/b.txt")));
    EXPECT_LT(indexOf(paths, tree.path("x/.secret/s.txt")), indexOf(paths, tree.path("x/x.txt")));
}

TEST_F(DirectoryImportTest, SubtreesAreNotInterleaved)
{
    makeMixedTree();
    const auto paths = walk(tree.root());
    // Once the walk has left a subdirectory it never comes back to it.
    std::vector<std::string> topLevelOrder;
    for (const std::string& path : paths) {
        // The extra 1 drops the separator after the root. With root "/r", "/r/m/m1.txt" becomes
        // "m/m1.txt" and belongs to group "m"; "/r/z.txt" has no slash left and belongs to the
        // group with the empty name.
        const std::string rest = path.substr(tree.root().size() + 1);
        const auto slash = rest.find('/');
        const std::string top = slash == std::string::npos ? std::string() : rest.substr(0, slash);
        // A path opens a new group only when its top directory differs from the previous one.
        // Finding that name earlier in topLevelOrder means that the walk left the directory and
        // came back.
        if (topLevelOrder.empty() || topLevelOrder.back() != top) {
            EXPECT_EQ(std::find(topLevelOrder.begin(), topLevelOrder.end(), top), topLevelOrder.end()) << top;
            topLevelOrder.push_back(top);
        }
    }
    // The group with the empty name holds the root's own files, which have to come last.
    EXPECT_EQ(topLevelOrder.back(), "");
}

TEST_F(DirectoryImportTest, DirFilesAddsOnlyTheDirectorysOwnFilesInReaddirOrder)
{
    makeMixedTree();
    std::vector<std::string> expected;
    for (const ListedEntry& e : readdirOrder(tree.root()))
        if (!e.isDirectory && endsWithTxt(e.name))
            expected.push_back(tree.path(e.name));
    const auto paths = dirFiles(tree.root());
    EXPECT_EQ(paths, expected);
    // The names are spelled out here so that this check does not depend on readdirOrder, which the
    // one above shares with the expected list.
    EXPECT_EQ(
        sorted(paths), sorted({tree.path("z.txt"), tree.path("c.txt"), tree.path("k.txt"), tree.path(".dot.txt")}));
}

// Holds paths relative to the root because the cases are built before a test has its temporary
// tree; full() adds the root later.
struct MaskCase
{
    const char* label;
    const char* mask;
    std::vector<std::string> ownFiles; // relative, found by AddDirFiles
    std::vector<std::string> walkFiles; // relative, found by AddDirRecursive
};

class FileMaskTest : public ::testing::TestWithParam<MaskCase>
{
protected:
    void SetUp() override
    {
        tree.dir("nomatch");
        // A directory whose own name fits "*.txt": it must not be handed out as a file, yet it has
        // to be walked to reach deep.txt.
        tree.dir("nomatch/sub.txt");
        tree.dir(".hidden");
        // "a.txt;b.htm" is one real file name. It fits "*.txt;*.htm" taken as a single pattern,
        // while a.txt and c.htm do not, so a mask split at the semicolon would give a different
        // list.
        for (const char* name : {"a.txt", "B.TXT", "c.htm", "readme", "a.txt;b.htm", "nomatch/n.txt",
                 "nomatch/sub.txt/deep.txt", ".hidden/h.txt", ".hidden/h.htm"})
            tree.file(name);
    }
    // Sorted because the mask tests are about which files are found; their order is covered by the
    // walk tests.
    std::vector<std::string> full(const std::vector<std::string>& relative) const
    {
        std::vector<std::string> paths;
        for (const std::string& r : relative)
            paths.push_back(tree.path(r));
        return sorted(paths);
    }

    TempTree tree;
};

TEST_P(FileMaskTest, MaskFiltersFilesButNeverSubdirectories)
{
    const MaskCase& c = GetParam();
    EXPECT_EQ(sorted(dirFiles(tree.root(), c.mask)), full(c.ownFiles));
    EXPECT_EQ(sorted(walk(tree.root(), c.mask)), full(c.walkFiles));
}

const MaskCase maskCases[] = {
    {"TextFiles", "*.txt", {"a.txt", "B.TXT"},
        {"a.txt", "B.TXT", "nomatch/n.txt", "nomatch/sub.txt/deep.txt", ".hidden/h.txt"}},
    {"AllFiles", "*.*", {"a.txt", "B.TXT", "c.htm", "readme", "a.txt;b.htm"},
        {"a.txt", "B.TXT", "c.htm", "readme", "a.txt;b.htm", "nomatch/n.txt", "nomatch/sub.txt/deep.txt",
            ".hidden/h.txt", ".hidden/h.htm"}},
    {"EmptyMaskAddsNothing", "", {}, {}},
    {"SemicolonIsPartOfOnePattern", "*.txt;*.htm", {"a.txt;b.htm"}, {"a.txt;b.htm"}},
    {"NameFoundOnlyDeepInUnmatchedDirectory", "deep.txt", {}, {"nomatch/sub.txt/deep.txt"}},
    {"MaskWithDirectoryPartMatchesNoName", "nomatch/*.txt", {}, {}},
    {"QuestionMarks", "?.htm", {"c.htm"}, {"c.htm", ".hidden/h.htm"}},
};
// The label becomes part of the test's name, so gtest requires labels to be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Masks, FileMaskTest, ::testing::ValuesIn(maskCases),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DirectoryImportTest, EachWalkTakesItsOwnMask)
{
    tree.file("a.txt");
    tree.file("b.htm");
    EXPECT_EQ(walk(tree.root(), "*.htm"), std::vector<std::string> {tree.path("b.htm")});
    EXPECT_EQ(walk(tree.root(), "*.txt"), std::vector<std::string> {tree.path("a.txt")});
    EXPECT_EQ(dirFiles(tree.root(), "*.txt"), std::vector<std::string> {tree.path("a.txt")});
}

// One import has one walk: a directory it has walked already, named again or reached through a link from a
// later one, adds nothing the second time; a new walk, a new import, adds it again.
TEST_F(DirectoryImportTest, OneWalkWalksEachDirectoryOnceWhateverNamesItAgain)
{
    tree.dir("sub");
    tree.file("sub/s.txt");
    tree.file("top.txt");
    std::vector<std::string> paths;
    // A single object serves all four calls below, since the record of walked directories lives in
    // the walk; the helper functions would start afresh each time.
    DirectoryWalk once("*.txt", [&](const std::string& path, PathType) { paths.push_back(path); });
    once.AddDirRecursive(tree.root());
    // sub was walked as part of the root, so naming it directly adds nothing, and neither does
    // asking for the root's own files after that.
    once.AddDirRecursive(tree.path("sub"));
    once.AddDirFiles(tree.root());
    // This path leads to the root under another spelling, so a directory has to be recognised by
    // what it is and not by the text of its path.
    once.AddDirRecursive(tree.root() + "/sub/..");
    EXPECT_EQ(paths, (std::vector<std::string> {tree.path("sub/s.txt"), tree.path("top.txt")}));
    EXPECT_EQ(walk(tree.root()), paths);
}

TEST_F(DirectoryImportTest, ImportingTwiceAddsEverythingTwice)
{
    tree.file("a.txt");
    auto paths = walk(tree.root());
    const auto again = walk(tree.root());
    paths.insert(paths.end(), again.begin(), again.end());
    EXPECT_EQ(paths, (std::vector<std::string> {tree.path("a.txt"), tree.path("a.txt")}));
}

// The sink receives whatever is not a directory and fits the mask, even where it could not be read
// as a book; dealing with that is left to the receiver.
TEST_F(DirectoryImportTest, SpecialFilesAndDanglingLinksGoToTheSink)
{
    tree.dir("sub");
    tree.fifo("sub/pipe.txt");
    tree.link("nowhere.txt", "sub/dangling.txt");
    tree.socket("sub/sock.txt");
    tree.file("sub/real.txt");
    // One list serves both calls because the root has no files of its own, and everything in sub
    // lies directly in it.
    const std::vector<std::string> expected = sorted({tree.path("sub/pipe.txt"), tree.path("sub/dangling.txt"),
        tree.path("sub/sock.txt"), tree.path("sub/real.txt")});
    EXPECT_EQ(sorted(walk(tree.root())), expected);
    EXPECT_EQ(sorted(dirFiles(tree.path("sub"))), expected);
}

TEST_F(DirectoryImportTest, LinkToDirectoryIsWalkedButNotAddedAsFile)
{
    TempTree elsewhere;
    elsewhere.dir("inner");
    elsewhere.file("o.txt");
    elsewhere.file("inner/i.txt");
    // The link's name fits the mask on purpose. It is still treated as the directory it leads to,
    // so AddDirFiles leaves it out.
    tree.link(elsewhere.root(), "link.txt");
    tree.file("own.txt");
    // Paths run through the link's name and not through its target. The order is fixed whatever
    // readdir gives, because each directory has at most one subdirectory and one file.
    EXPECT_EQ(walk(tree.root()),
        (std::vector<std::string> {
            tree.path("link.txt/inner/i.txt"), tree.path("link.txt/o.txt"), tree.path("own.txt")}));
    EXPECT_EQ(dirFiles(tree.root()), std::vector<std::string> {tree.path("own.txt")});
}

TEST_F(DirectoryImportTest, WalkOfAProcessStaysInsideIt)
{
    // /proc/self/root leads to "/" and cwd to the test's directory: followed, they would make this a walk of the
    // whole system, for hours.
    struct stat info;
    // lstat looks at the link itself; stat would follow it and report the directory behind it, and
    // the test would always be skipped.
    if (::lstat("/proc/self/root", &info) != 0 || !S_ISLNK(info.st_mode))
        GTEST_SKIP() << "no /proc here";
    std::size_t files = 0;
    // rfind with position 0 can match only at the very start, so this asks whether the path begins
    // with "/proc/self/".
    const auto inside = [&](const std::string& path) {
        // Thrown at the first step outside, so that a walk gone astray fails at once instead of running on.
        if (path.rfind("/proc/self/", 0) != 0 || path.find("/root/") != std::string::npos
            || path.find("/cwd/") != std::string::npos)
            throw std::runtime_error("the walk left the process: " + path);
    };
    // Both callbacks check the path, so a wrong directory is noticed even if no file in it reaches
    // the sink. The starting directory is excepted because it has no trailing slash and would fail
    // the prefix test.
    DirectoryWalk walk(
        "*.*",
        [&](const std::string& path, PathType) {
            inside(path);
            ++files;
        },
        [&](const std::string& dir) {
            if (dir != "/proc/self")
                inside(dir);
        });
    EXPECT_NO_THROW(walk.AddDirRecursive("/proc/self"));
    // Without this, a walk that found nothing at all would pass as one that stayed inside.
    EXPECT_GT(files, 0u) << "the process's own files are walked";
}

TEST_F(DirectoryImportTest, LinkCyclesEndAtOnce)
{
    tree.dir("sub");
    tree.file("top.txt");
    tree.file("sub/s.txt");
    // The three links all lead back to the root: by absolute path, as "." and as "..". They are
    // met while the root's own walk is still under way, so a directory has to count as walked from
    // the moment it is entered, not when it is finished.
    tree.link(tree.root(), "sub/up");
    tree.link(".", "self");
    tree.link("..", "sub/parent");
    EXPECT_EQ(walk(tree.root()), (std::vector<std::string> {tree.path("sub/s.txt"), tree.path("top.txt")}));
}

TEST_F(DirectoryImportTest, MutualLinksWalkEachDirectoryOnce)
{
    tree.dir("x");
    tree.dir("y");
    tree.file("x/fx.txt");
    tree.file("y/fy.txt");
    tree.link("../y", "x/to-y");
    tree.link("../x", "y/to-x");
    // Whichever of x and y the listing gives first is walked, the other through its link; then neither again.
    const std::vector<std::string> paths = walk(tree.root());
    // Has to stop the test on failure, because paths[1] is read next.
    ASSERT_EQ(paths.size(), 2u);
    // If x is listed first, its link leads into y, whose link back to x adds nothing. That gives
    // x/to-y/fy.txt and then x's own fx.txt in second place. If y comes first, the second path is
    // y/fy.txt.
    const bool xFirst = paths[1] == tree.path("x/fx.txt");
    const std::vector<std::string> expected = xFirst
        ? std::vector<std::string> {tree.path("x/to-y/fy.txt"), tree.path("x/fx.txt")}
        : std::vector<std::string> {tree.path("y/to-x/fx.txt"), tree.path("y/fy.txt")};
    EXPECT_EQ(paths, expected);
}

// Each level links twice to the next: walked by path, the files below would be added 2^depth times.
TEST_F(DirectoryImportTest, LinkDiamondsAddEachDirectoryOnce)
{
    // Through two links per level, the last directory can be reached from d0 by 2^21 = 2,097,152
    // paths.
    constexpr int Depth = 21;
    for (int level = 0; level <= Depth; ++level) {
        const std::string name = std::string("d").append(std::to_string(level));
        tree.dir(name);
        tree.file(name + "/f.txt");
        if (level > 0) {
            // A relative target is resolved from the directory that holds the link, so d0/left
            // with target "../d1" leads to d1 beside d0.
            tree.link("../" + name, "d" + std::to_string(level - 1) + "/left");
            tree.link("../" + name, "d" + std::to_string(level - 1) + "/right");
        }
    }
    const std::vector<std::string> paths = walk(tree.root());
    // Levels 0 to 21 make 22 directories with one file each.
    EXPECT_EQ(paths.size(), std::size_t(Depth + 1));
    std::set<std::string> names;
    for (const std::string& path : paths) {
        // canonical() resolves the links, so a file reached by two routes has one name here and
        // the second insert fails. With 22 paths and no repeats, each file was added exactly once.
        const std::string resolved = std::filesystem::canonical(path).string();
        EXPECT_TRUE(names.insert(resolved).second) << resolved << " added twice";
    }
}

TEST_F(DirectoryImportTest, LinkToADirectoryAlreadyWalkedAddsNothing)
{
    tree.dir("sub");
    tree.file("sub/s.txt");
    TempTree other;
    other.file("o.txt");
    tree.link(other.root(), "sub/first");
    tree.link(other.root(), "second");
    const std::vector<std::string> paths = walk(tree.root());
    // Which link is used depends on whether the listing gives sub or second first, so the two
    // counts are added and only their sum is fixed. The second path in the total is sub/s.txt.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), tree.path("sub/first/o.txt"))
            + std::count(paths.begin(), paths.end(), tree.path("second/o.txt")),
        1);
    EXPECT_EQ(paths.size(), 2u);
}

TEST_F(DirectoryImportTest, DirectoryThatCannotBeListedAddsNothing)
{
    tree.file("plain.txt");
    // plain.txt exists and fits the mask but is still not added: the argument is only listed as a
    // directory, not offered as a file.
    const std::string unlistable[]
        = {tree.path("missing"), tree.path("missing/deeper"), tree.path("plain.txt"), tree.path("plain.txt/x"), ""};
    for (const std::string& dir : unlistable) {
        SCOPED_TRACE(dir);
        EXPECT_TRUE(walk(dir).empty());
        EXPECT_TRUE(dirFiles(dir).empty());
    }
}

TEST_F(DirectoryImportTest, EmptyDirectoryAddsNothing)
{
    EXPECT_TRUE(walk(tree.root()).empty());
    EXPECT_TRUE(dirFiles(tree.root()).empty());
}

TEST_F(DirectoryImportTest, UnreadableSubdirectoryIsPassedOver)
{
    // Root reads a directory whatever its mode: as root the test runs again as an unprivileged user.
    if (test::rerunAsNobody())
        return;
    tree.dir("closed");
    tree.dir("open");
    tree.file("closed/c.txt");
    tree.file("open/o.txt");
    // Mode 0 takes away reading and searching. The directory still shows up in its parent's
    // listing but cannot be listed itself, and the walk has to go on to its sibling.
    ASSERT_EQ(::chmod(tree.path("closed").c_str(), 0), 0);
    const auto paths = walk(tree.root());
    ::chmod(tree.path("closed").c_str(), 0755);
    EXPECT_EQ(paths, std::vector<std::string> {tree.path("open/o.txt")});
}

TEST_F(DirectoryImportTest, TrailingSeparatorIsNotDoubled)
{
    tree.dir("sub");
    tree.file("sub/a.txt");
    tree.file("b.txt");
    // A separator is added only where the given path lacks one: "/r/" has to give "/r/b.txt" and
    // not "/r//b.txt".
    EXPECT_EQ(walk(tree.root() + "/"), (std::vector<std::string> {tree.path("sub/a.txt"), tree.path("b.txt")}));
    EXPECT_EQ(dirFiles(tree.root() + "/"), std::vector<std::string> {tree.path("b.txt")});
}

TEST_F(DirectoryImportTest, PathsAreHandedOnAsBuiltNeverNormalised)
{
    tree.dir("sub");
    tree.file("sub/a.txt");
    // Leads to sub by a detour. The results must carry this text unchanged, although the walk
    // recognises directories under different spellings.
    const std::string dotted = tree.root() + "/./sub/../sub";
    EXPECT_EQ(walk(dotted), std::vector<std::string> {dotted + "/a.txt"});
    EXPECT_EQ(dirFiles(dotted), std::vector<std::string> {dotted + "/a.txt"});
}

TEST_F(DirectoryImportTest, NamesThatAreNotUtf8PassThroughUnchanged)
{
    const std::string author = "\xC0\xE2\xF2\xEE\xF0"; // 1251 bytes
    const std::string book = "\xCA\xED\xE8\xE3\xE0.TXT";
    tree.dir(author);
    tree.file(author + "/" + book);
    // The bytes FF and FE occur in no valid UTF-8 text. The mask still has to see the ending
    // behind them, taking the .txt name and refusing the .htm one.
    tree.file("\xFF\xFE.txt");
    tree.file("\xFF\xFE.htm");
    EXPECT_EQ(
        walk(tree.root()), (std::vector<std::string> {tree.path(author + "/" + book), tree.path("\xFF\xFE.txt")}));
    EXPECT_EQ(dirFiles(tree.path(author)), std::vector<std::string> {tree.path(author + "/" + book)});
}

// A type of its own lets EXPECT_THROW tell that the sink's exception arrives as thrown, not
// replaced by some other runtime_error.
struct SinkFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

TEST_F(DirectoryImportTest, SinkFailureEndsTheWalkKeepingEarlierPaths)
{
    makeMixedTree();
    // A complete walk first, to know the order; the interrupted one must deliver exactly its first
    // two paths.
    const auto everything = walk(tree.root());
    ASSERT_GT(everything.size(), 3u);
    const int descriptors = test::openDescriptorCount();

    std::vector<std::string> seen;
    // Throws on the third call, before storing anything, so seen stays at two paths.
    const BookSink failingThird = [&](const std::string& path, PathType) {
        if (seen.size() == 2)
            throw SinkFailure("out of memory");
        seen.push_back(path);
    };
    EXPECT_THROW(DirectoryWalk("*.txt", failingThird).AddDirRecursive(tree.root()), SinkFailure);
    EXPECT_EQ(seen, std::vector<std::string>(everything.begin(), everything.begin() + 2));
    // The exception passes through listings that may still be open at several levels; unwinding
    // has to close them all.
    EXPECT_EQ(test::openDescriptorCount(), descriptors);

    // The sink counts by seen.size(). With the two old paths left in, it would throw on the first
    // call, not the third. The root has four matching files, so the third call does come.
    seen.clear();
    EXPECT_THROW(DirectoryWalk("*.txt", failingThird).AddDirFiles(tree.root()), SinkFailure);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(test::openDescriptorCount(), descriptors);
}

// Restores the descriptor limit however the test ends.
class DescriptorLimit
{
public:
    // Lowers the soft limit only. The hard limit stays as it was, so the destructor can raise the
    // soft one again without privileges.
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        // The result is kept for ok(), because gtest's ASSERT macros return from the function and
        // cannot be used in a constructor.
        m_ok = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved {};
    bool m_ok = false;
};

TEST_F(DirectoryImportTest, DeepTreeIsWalkedWithFewDescriptors)
{
    constexpr int depth = 300;
    std::string relative;
    std::vector<std::string> expected;
    // Builds d, d/d, d/d/d and so on, with one file per level. The files are noted from the top
    // down and the list is reversed afterwards, since the walk adds the deepest file first.
    for (int level = 0; level < depth; ++level) {
        relative += level ? "/d" : "d";
        tree.dir(relative);
        tree.file(relative + "/f.txt");
        expected.push_back(tree.path(relative + "/f.txt"));
    }
    std::reverse(expected.begin(), expected.end());

    // Declared outside the block so that the paths outlive the lowered limit, which is lifted
    // before anything is compared.
    std::vector<std::string> paths;
    {
        // A walk that kept one listing open per level would run out long before the bottom.
        DescriptorLimit limit(rlim_t(test::openDescriptorCount() + 8));
        ASSERT_TRUE(limit.ok());
        DirectoryWalk("*.txt", [&](const std::string& path, PathType) {
            paths.push_back(path);
        }).AddDirRecursive(tree.root());
    }
    // Sizes first: a full comparison of two 300-path lists would bury the message.
    ASSERT_EQ(paths.size(), expected.size());
    EXPECT_TRUE(paths == expected);
}

} // namespace
} // namespace vellora
