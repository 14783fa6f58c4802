// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/DirectoryListing.h"

#include "TempTree.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace vellora {
namespace {

using test::ListedEntry;
using test::readdirOrder;
using test::TempTree;

// Checks DirectoryListing, which reads one directory entry by entry: next() moves to an entry,
// name(), isDirectory() and isRegularFile() describe it, and a false next() ends the listing. A
// helper runs that loop to the end and copies the entries, so that tests can compare them with
// readdirOrder or with names written out. The Files kind leaves directories out, while Full hands
// them out along with the dot entries; the pattern applies to both. Further tests cover links into
// and on a pseudo file system, directory identity, and when the descriptor is closed.
std::vector<ListedEntry> listAll(const std::string& dir, const std::string& pattern, DirectoryListing::Kind kind)
{
    // Declared before the listing and therefore destroyed after it; the tests that build a listing
    // themselves keep the same order.
    const WildcardPattern compiled(pattern);
    DirectoryListing listing(dir, compiled, kind);
    std::vector<ListedEntry> entries;
    // Each name is copied into a string of its own before next() moves on to another entry.
    while (listing.next())
        entries.push_back({std::string(listing.name()), listing.isDirectory()});
    return entries;
}

// Keeps the order of the entries, so the result can be compared with the readdir order directly.
std::vector<std::string> namesOf(const std::vector<ListedEntry>& entries)
{
    std::vector<std::string> names;
    for (const ListedEntry& e : entries)
        names.push_back(e.name);
    return names;
}

// A directory holding one entry of every kind a listing must tell apart.
class DirectoryListingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tree.dir("sub");
        tree.dir(".hidden-dir");
        // A directory with a file's ending: it fits "*.txt", so only its type can keep it out of a
        // file listing.
        tree.dir("dir.txt");
        tree.dir("outside");
        tree.file("book.txt");
        tree.file(".hidden.txt");
        tree.file("notes.htm");
        tree.file("READ.TXT");
        // The targets are relative to the tree's root, where the links lie. outside and book.txt
        // exist by now, while missing-target is never made, which leaves dangling.txt without a
        // target.
        tree.link("outside", "dir-link");
        tree.link("book.txt", "file-link.txt");
        tree.link("missing-target", "dangling.txt");
        tree.fifo("pipe.txt");
        tree.socket("sock.txt");
    }

    // Keeps the readdir order, so comparing with it checks order as well as content. The predicate
    // is a plain function pointer, so the lambdas passed in cannot capture anything.
    std::vector<std::string> expectedNames(bool (*keep)(const ListedEntry&)) const
    {
        std::vector<std::string> names;
        for (const ListedEntry& e : readdirOrder(tree.root()))
            if (keep(e))
                names.push_back(e.name);
        return names;
    }

    TempTree tree;
};

TEST_F(DirectoryListingTest, TellsRegularFilesFromEverythingElse)
{
    // Only an entry seen to be a regular file may spare the reader its own look; a pipe, a socket or a dangling
    // link must never be reported as one.
    const WildcardPattern every("*");
    DirectoryListing listing(tree.root(), every, DirectoryListing::Kind::Files);
    std::vector<std::string> regular;
    // isRegularFile() speaks of the entry that the last next() moved to, so it is asked inside the
    // loop.
    while (listing.next())
        if (listing.isRegularFile())
            regular.push_back(std::string(listing.name()));
    std::sort(regular.begin(), regular.end());
    // file-link.txt is included because a link counts as what it leads to. The sort goes by byte
    // value, which puts the dot first and capitals before small letters.
    EXPECT_EQ(
        regular, (std::vector<std::string> {".hidden.txt", "READ.TXT", "book.txt", "file-link.txt", "notes.htm"}));
}

TEST_F(DirectoryListingTest, FileListingHandsOutEveryNonDirectoryInReaddirOrder)
{
    const auto entries = listAll(tree.root(), "*.*", DirectoryListing::Kind::Files);
    EXPECT_EQ(namesOf(entries), expectedNames([](const ListedEntry& e) { return !e.isDirectory; }));
    for (const ListedEntry& e : entries)
        EXPECT_FALSE(e.isDirectory) << e.name;
    // Spot checks that do not lean on the readdir helper.
    const auto names = namesOf(entries);
    for (const char* name : {"book.txt", ".hidden.txt", "file-link.txt", "dangling.txt", "pipe.txt", "sock.txt"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    // dir-link is a link, but it leads to a directory and is left out like one.
    for (const char* name : {".", "..", "sub", ".hidden-dir", "dir.txt", "dir-link"})
        EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST_F(DirectoryListingTest, FileListingFiltersByPattern)
{
    const auto names = namesOf(listAll(tree.root(), "*.txt", DirectoryListing::Kind::Files));
    // The expected names use WildcardPattern too, so this shows that the listing applies the
    // pattern, not that the pattern is right; the count of seven below does not depend on it.
    // dir.txt fits the pattern but is dropped as a directory.
    EXPECT_EQ(names,
        expectedNames([](const ListedEntry& e) { return !e.isDirectory && WildcardPattern("*.txt").matches(e.name); }));
    EXPECT_EQ(names.size(), 7u); // book, .hidden, READ, file-link, dangling, pipe, sock
    EXPECT_EQ(std::find(names.begin(), names.end(), "notes.htm"), names.end());
}

TEST_F(DirectoryListingTest, FullListingHandsOutDirectoriesDotEntriesAndLinksToDirectories)
{
    const auto entries = listAll(tree.root(), "*.*", DirectoryListing::Kind::Full);
    const auto expected = readdirOrder(tree.root());
    // Has to stop the test on failure, because the loop indexes both lists by the same counter.
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].isDirectory, expected[i].isDirectory);
    }
    // Gives false for a missing name as well. That the non-directories below are present at all is
    // shown by the entry-by-entry comparison above.
    const auto isDirectory = [&](const std::string& name) {
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
        return it != entries.end() && it->isDirectory;
    };
    for (const char* name : {".", "..", "sub", ".hidden-dir", "dir.txt", "dir-link"})
        EXPECT_TRUE(isDirectory(name)) << name;
    for (const char* name : {"dangling.txt", "pipe.txt", "file-link.txt"})
        EXPECT_FALSE(isDirectory(name)) << name;
}

TEST_F(DirectoryListingTest, FullListingAppliesPatternToDirectoriesToo)
{
    // sub and the dot entries do not fit "d*" and are missing even from a full listing, so a
    // caller that wants every subdirectory has to pass a pattern that fits them all.
    const auto names = namesOf(listAll(tree.root(), "d*", DirectoryListing::Kind::Full));
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string> {"dangling.txt", "dir-link", "dir.txt"}));
}

TEST_F(DirectoryListingTest, LinksOnAPseudoFileSystemArePassedOver)
{
    struct stat info;
    // lstat is needed to see the link itself, since stat would report the directory it leads to.
    if (::lstat("/proc/self/root", &info) != 0 || !S_ISLNK(info.st_mode))
        GTEST_SKIP() << "no /proc here";
    for (const DirectoryListing::Kind kind : {DirectoryListing::Kind::Full, DirectoryListing::Kind::Files}) {
        // /proc/self is itself a link, but as the directory to be listed it is followed; only the
        // links found among its entries are passed over.
        const auto names = namesOf(listAll("/proc/self", "*", kind));
        const auto listed
            = [&](const char* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
        // root leads to "/", cwd to wherever the test runs, exe to a regular file: links, all of them.
        for (const char* link : {"root", "cwd", "exe"})
            EXPECT_FALSE(listed(link)) << link;
        EXPECT_TRUE(listed("status")) << "the pseudo file system's own files are listed";
        // task is a directory, so it must appear in the full listing and be missing from the file
        // listing.
        EXPECT_EQ(listed("task"), kind == DirectoryListing::Kind::Full) << "and its own directories";
    }
}

TEST_F(DirectoryListingTest, LinksIntoAPseudoFileSystemArePassedOver)
{
    struct stat info;
    if (::stat("/proc/self/status", &info) != 0)
        GTEST_SKIP() << "no /proc here";
    // A tree of its own, because the fixture's entries would otherwise all turn up in the exact
    // list expected below.
    TempTree links;
    links.dir("elsewhere");
    links.link("/proc/self", "process");
    links.link("/proc/self/status", "status.txt");
    links.link(links.path("elsewhere"), "ordinary");
    // This target lies under /proc but does not exist. The link leads nowhere, so it is handed out
    // like any other dangling link, while process and status.txt are left out.
    links.link("/proc/self/missing", "dangling.txt");
    const auto names = namesOf(listAll(links.root(), "*", DirectoryListing::Kind::Full));
    std::vector<std::string> handedOut;
    // A full listing includes the dot entries, which say nothing about links and are dropped
    // before the comparison.
    for (const std::string& name : names)
        if (name != "." && name != "..")
            handedOut.push_back(name);
    std::sort(handedOut.begin(), handedOut.end());
    EXPECT_EQ(handedOut, (std::vector<std::string> {"dangling.txt", "elsewhere", "ordinary"}))
        << "a link elsewhere, and a dangling one, are handed out as before";
}

TEST_F(DirectoryListingTest, EmptyPatternHandsOutNothing)
{
    EXPECT_TRUE(listAll(tree.root(), "", DirectoryListing::Kind::Full).empty());
    EXPECT_TRUE(listAll(tree.root(), "", DirectoryListing::Kind::Files).empty());
}

TEST_F(DirectoryListingTest, LinkedDirectoryHasItsTargetsIdentity)
{
    const WildcardPattern every("*");
    DirectoryListing viaLink(tree.path("dir-link"), every, DirectoryListing::Kind::Full);
    DirectoryListing direct(tree.path("outside"), every, DirectoryListing::Kind::Full);
    DirectoryListing other(tree.path("sub"), every, DirectoryListing::Kind::Full);
    // The assertions guard the dereferences below, as reading an empty optional is undefined. The
    // listings have not been advanced yet, because an identity is no longer available once a
    // listing has run to its end.
    ASSERT_TRUE(viaLink.directoryId().has_value());
    ASSERT_TRUE(direct.directoryId().has_value());
    ASSERT_TRUE(other.directoryId().has_value());
    EXPECT_EQ(*viaLink.directoryId(), *direct.directoryId());
    EXPECT_FALSE(*other.directoryId() == *direct.directoryId());
}

TEST_F(DirectoryListingTest, ListingEndsForGoodAndClosesItsDirectory)
{
    const int before = test::openDescriptorCount();
    const WildcardPattern every("*");
    {
        DirectoryListing listing(tree.root(), every, DirectoryListing::Kind::Full);
        EXPECT_TRUE(listing.isOpen());
        // An open listing holds exactly one descriptor.
        EXPECT_EQ(test::openDescriptorCount(), before + 1);
        // Running to the end closes the directory by itself: the count is back to its old value
        // while the object still exists, and a further next() stays false.
        while (listing.next()) { }
        EXPECT_FALSE(listing.isOpen());
        EXPECT_FALSE(listing.next());
        EXPECT_FALSE(listing.directoryId().has_value());
        EXPECT_EQ(test::openDescriptorCount(), before);
    }
    {
        DirectoryListing listing(tree.root(), every, DirectoryListing::Kind::Full);
        ASSERT_TRUE(listing.next());
        // Closed after one entry with others still unread; next() must not go on with them.
        listing.close();
        EXPECT_FALSE(listing.next());
        EXPECT_EQ(test::openDescriptorCount(), before);
    }
    {
        // Left half read and never closed by hand, so the destructor has to give the descriptor
        // back; the count is taken after the block for that reason.
        DirectoryListing abandoned(tree.root(), every, DirectoryListing::Kind::Full);
        ASSERT_TRUE(abandoned.next());
    }
    EXPECT_EQ(test::openDescriptorCount(), before);
}

TEST_F(DirectoryListingTest, ListingThatCannotStartHandsOutNothing)
{
    // The list mixes missing paths, a plain file, a path through a file, and a pipe. An ordinary
    // blocking open of a pipe for reading waits for a writer, so a listing that did that would
    // hang here.
    const std::string unlistable[] = {
        tree.path("no-such-dir"),
        tree.path("book.txt"),
        tree.path("book.txt/sub"),
        tree.path("pipe.txt"),
        tree.path("dangling.txt"),
        "",
    };
    const WildcardPattern every("*");
    for (const std::string& dir : unlistable) {
        SCOPED_TRACE(dir);
        DirectoryListing listing(dir, every, DirectoryListing::Kind::Full);
        EXPECT_FALSE(listing.isOpen());
        EXPECT_FALSE(listing.next());
        EXPECT_FALSE(listing.directoryId().has_value());
    }
}

TEST_F(DirectoryListingTest, UnreadableDirectoryHandsOutNothing)
{
    // Root reads a directory whatever its mode: as root the test runs again as an unprivileged user.
    if (test::rerunAsNobody())
        return;
    tree.file("sub/inside.txt");
    // With mode 0 the listing cannot start. Even an empty directory would give "." and ".." in a
    // full listing, so an empty result shows that nothing was read at all.
    ASSERT_EQ(::chmod(tree.path("sub").c_str(), 0), 0);
    EXPECT_TRUE(listAll(tree.path("sub"), "*", DirectoryListing::Kind::Full).empty());
    ::chmod(tree.path("sub").c_str(), 0755);
}

} // namespace
} // namespace vellora
