#include "import/BookImport.h"
#include "TempTree.h"
#include "TreeOutline.h"
#include "catalogue/Catalogue.h"
#include "import/FileMask.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace vellora;
using vellora::test::TempTree;

void writeBook(const TempTree& tree, std::string_view relative, std::string_view text)
{
    std::ofstream(tree.path(relative), std::ios::binary) << text;
}

// Records what the import reports and ends it once a given number of books is in.
class RecordingHooks : public ImportHooks
{
public:
    RecognitionSettings current;
    std::size_t stopAfter = SIZE_MAX;
    std::size_t settingsReads = 0;
    std::vector<std::string> added;
    std::vector<std::string> directories;
    std::function<void()> afterEachBook;

    RecognitionSettings settings() override
    {
        ++settingsReads;
        return current;
    }
    bool cancelRequested() override { return added.size() >= stopAfter; }
    void bookAdded(const std::string& path, std::size_t count) override
    {
        added.push_back(path);
        EXPECT_EQ(count, added.size());
        if (afterEachBook)
            afterEachBook();
    }
    void directoryEntered(const std::string& dir) override { directories.push_back(dir); }
};

class BookImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        files.dir("lib");
        files.dir("lib/sub");
        writeBook(files, "lib/sub/b.txt", "Author B\r\nTitle B\r\n");
        writeBook(files, "lib/a.txt", "Author A\r\nTitle A\r\n");
        writeBook(files, "lib/skip.doc", "Author C\r\nTitle C\r\n");
        hooks.current.titleOrder = TitleOrder::AuthorFirst;
    }

    TempTree files;
    Catalogue tree;
    RecordingHooks hooks;
};

TEST_F(BookImport, DirectoryImportWalksSubdirectoriesFirstUnderTheMask)
{
    EXPECT_EQ(ImportDirectory(tree, files.path("lib"), "*.txt", true, hooks), ImportOutcome::Completed);
    EXPECT_EQ(FileMask, "*.txt");
    const std::vector<std::string> expected = {files.path("lib/sub/b.txt"), files.path("lib/a.txt")};
    EXPECT_EQ(hooks.added, expected);
    EXPECT_EQ(test::outline(tree), "Author B\n\tTitle B\nAuthor A\n\tTitle A\n");
    const std::vector<std::string> dirs = {files.path("lib"), files.path("lib/sub")};
    EXPECT_EQ(hooks.directories, dirs);
}

TEST_F(BookImport, DirectoryImportWithoutRecursionStaysInTheDirectory)
{
    ImportDirectory(tree, files.path("lib"), "*.*", false, hooks);
    EXPECT_EQ(hooks.added.size(), 2u);
    EXPECT_EQ(test::outline(tree).find("Author B"), std::string::npos);
}

TEST_F(BookImport, FilesAreBooksWhateverTheyName)
{
    // A directory chosen as a file is one entry that cannot be read, not a walk.
    ImportFiles(tree, {files.path("lib/a.txt"), files.path("lib")}, hooks);
    EXPECT_EQ(test::outline(tree), "Author A\n\tTitle A\nDead\n\t" + files.path("lib") + "\n");
}

TEST_F(BookImport, PathsWalkDirectoriesAndAddFiles)
{
    ImportPaths(tree, {files.path("lib/skip.doc"), files.path("lib")}, "*.txt", true, hooks);
    const std::vector<std::string> expected
        = {files.path("lib/skip.doc"), files.path("lib/sub/b.txt"), files.path("lib/a.txt")};
    EXPECT_EQ(hooks.added, expected);
}

TEST_F(BookImport, SettingsAreReadAfreshForEachFile)
{
    hooks.afterEachBook = [&] { hooks.current.titleOrder = TitleOrder::NameFirst; };
    ImportFiles(tree, {files.path("lib/a.txt"), files.path("lib/sub/b.txt")}, hooks);
    EXPECT_EQ(hooks.settingsReads, 2u);
    // The second file was read title first, so its first line is no longer taken for the author.
    EXPECT_EQ(test::outline(tree), "Author A\n\tTitle A\nUnknown\n\tAuthor B\n\t\tTitle B\n");
}

struct CancelCase
{
    std::size_t stopAfter;
    ImportOutcome outcome;
};

class BookImportCancel : public BookImport, public ::testing::WithParamInterface<CancelCase>
{
};

TEST_P(BookImportCancel, StopsAfterTheCurrentFileAndKeepsWhatWasAdded)
{
    hooks.stopAfter = GetParam().stopAfter;
    const std::vector<std::string> paths
        = {files.path("lib/a.txt"), files.path("lib/sub/b.txt"), files.path("lib/skip.doc")};
    EXPECT_EQ(ImportFiles(tree, paths, hooks), GetParam().outcome);
    const std::size_t kept = std::min(GetParam().stopAfter, paths.size());
    EXPECT_EQ(hooks.added, std::vector<std::string>(paths.begin(), paths.begin() + std::ptrdiff_t(kept)));
    std::size_t books = 0;
    tree.forEachDepthFirst([&](const CatalogueNode& node, int) { books += node.hasPath(); });
    EXPECT_EQ(books, kept);
}

INSTANTIATE_TEST_SUITE_P(EarlyMiddleLast, BookImportCancel,
    ::testing::Values(CancelCase {0, ImportOutcome::Cancelled}, CancelCase {1, ImportOutcome::Cancelled},
        CancelCase {2, ImportOutcome::Cancelled}, CancelCase {3, ImportOutcome::Completed}));

TEST_F(BookImport, CancelEndsARecursiveWalk)
{
    hooks.stopAfter = 1;
    EXPECT_EQ(ImportDirectory(tree, files.path("lib"), "*.txt", true, hooks), ImportOutcome::Cancelled);
    EXPECT_EQ(hooks.added, std::vector<std::string> {files.path("lib/sub/b.txt")});
}

} // namespace
