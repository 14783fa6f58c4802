// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/BookImport.h"
#include "TempTree.h"
#include "TreeOutline.h"
#include "catalogue/Catalogue.h"
#include "import/AddBookFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace {

using namespace vellora;
using vellora::test::TempTree;

// Checks Import from request to catalogue: which paths a request turns into books, in what order,
// and what remains after a cancel or a failure. Import passes each recognised book to a
// destination and puts its questions to hooks; Recorder is both, so its answer on cancelling can
// follow from the books already added. CancelOnQuestion counts the questions instead, to stop in
// the middle of a file. The tests then compare the recorded paths and the outline of the catalogue
// with what they expect.
void writeBook(const TempTree& tree, std::string_view relative, std::string_view text)
{
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // an import reads it. Binary mode keeps the line ends as given.
    std::ofstream(tree.path(relative), std::ios::binary) << text;
}

// Files the books in a tree as the command line does, records what the import reports, and ends it once a
// given number of books is in.
class Recorder : public InsertIntoCatalogue, public ImportHooks
{
public:
    explicit Recorder(Catalogue& tree)
        : InsertIntoCatalogue(tree)
    {
    }

    // SIZE_MAX is out of reach for the number of books, so by default the recorder neither cancels
    // nor fails.
    std::size_t stopAfter = SIZE_MAX;
    std::size_t failAt = SIZE_MAX;
    std::vector<std::string> added;
    std::vector<std::string> directories;

    void add(RecognisedBook&& book) override
    {
        // Thrown before anything is recorded or filed, so the list and the catalogue still agree.
        // With failAt at 2, two books go in and the third throws.
        if (added.size() == failAt)
            throw std::runtime_error("full");
        // The path is copied before the book is moved from on the next line.
        added.push_back(book.path);
        InsertIntoCatalogue::add(std::move(book));
        // Checked at every book, so the count has to be right during the import and not just at
        // its end.
        EXPECT_EQ(count(), added.size());
    }
    // With stopAfter at 0 the answer is yes from the first question, before any book is added.
    bool cancelRequested() override { return added.size() >= stopAfter; }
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
        // The files above have the author on their first line, which the default order would take
        // for the title. Each request is given these settings, so a test can change them before it
        // makes one.
        settings.titleOrder = TitleOrder::AuthorFirst;
    }

    // The recorder is passed twice, as the destination of the books and as the hooks.
    ImportOutcome run(const ImportRequest& request) { return Import(request, recorder, recorder); }

    TempTree files;
    Catalogue tree;
    // Refers to the tree, which therefore has to be declared before it: members are made in the
    // order of their declaration and destroyed in reverse.
    Recorder recorder {tree};
    RecognitionSettings settings;
};

TEST_F(BookImport, DirectoryImportWalksSubdirectoriesFirstUnderTheMask)
{
    EXPECT_EQ(run(ImportRequest::forDirectory(files.path("lib"), "*.txt", true, settings)), ImportOutcome::Completed);
    // A directory's own files come after those of its subdirectories, so b.txt is first, although
    // lib is entered before lib/sub. The mask leaves out skip.doc.
    const std::vector<std::string> expected = {files.path("lib/sub/b.txt"), files.path("lib/a.txt")};
    EXPECT_EQ(recorder.added, expected);
    EXPECT_EQ(test::outline(tree), "Author B\n\tTitle B\nAuthor A\n\tTitle A\n");
    const std::vector<std::string> dirs = {files.path("lib"), files.path("lib/sub")};
    EXPECT_EQ(recorder.directories, dirs);
}

TEST_F(BookImport, DirectoryImportWithoutRecursionStaysInTheDirectory)
{
    run(ImportRequest::forDirectory(files.path("lib"), "*.*", false, settings));
    // These are a.txt and skip.doc, which this mask lets through; b.txt lies one level down.
    EXPECT_EQ(recorder.added.size(), 2u);
    EXPECT_EQ(test::outline(tree).find("Author B"), std::string::npos);
    EXPECT_EQ(recorder.directories, std::vector<std::string> {files.path("lib")});
}

// Each chosen path is one book, exactly as given, whatever it names: a directory chosen as a file is one entry
// that cannot be read, not a walk; a missing file is one too. The books are those AddBookFile makes.
TEST_F(BookImport, FilesAreBooksInOrderAsGivenWhateverTheyName)
{
    // One file is chosen twice, one path holds "./" and "//", and one name is not valid UTF-8: the
    // list of added paths must show nothing merged, tidied or converted.
    const std::vector<std::string> chosen = {files.path("lib/a.txt"), files.path("lib"), files.path("lib/a.txt"),
        files.path("no/such/file"), files.path("lib/./sub//b.txt"), files.path("lib/\xC0\xE2.txt")};
    run(ImportRequest::forFiles(chosen, settings));
    EXPECT_EQ(recorder.added, chosen);
    EXPECT_TRUE(recorder.directories.empty());
    Catalogue expected;
    for (const std::string& path : chosen)
        AddBookFile(expected, path, settings);
    EXPECT_EQ(test::outline(tree, true), test::outline(expected, true));
    // The outlines above would also match if both ways made the same mistake, so the directory's
    // entry is checked by its text as well.
    EXPECT_NE(test::outline(tree).find("Dead\n\t" + files.path("lib") + "\n"), std::string::npos);
}

TEST_F(BookImport, PathsWalkDirectoriesAndAddFiles)
{
    // skip.doc does not fit the mask and is added all the same: the mask applies to what a walk
    // finds, not to a file named outright.
    run(ImportRequest::forPaths({files.path("lib/skip.doc"), files.path("lib")}, "*.txt", true, settings));
    const std::vector<std::string> expected
        = {files.path("lib/skip.doc"), files.path("lib/sub/b.txt"), files.path("lib/a.txt")};
    EXPECT_EQ(recorder.added, expected);
}

// What is not a directory: taken as a directory it adds nothing, taken as either it is one book.
TEST_F(BookImport, APathThatIsNoDirectoryIsABookOnlyWhenEitherWillDo)
{
    for (const std::string& path : {files.path("lib/a.txt"), files.path("lib/missing")}) {
        SCOPED_TRACE(path);
        // Each request gets its own catalogue and recorder, as the lists of a shared one would run
        // together over the rounds.
        Catalogue directories;
        Recorder asDirectory(directories);
        Import(ImportRequest::forDirectory(path, "*.*", true, settings), asDirectory, asDirectory);
        EXPECT_TRUE(asDirectory.added.empty());
        Catalogue either;
        Recorder asEither(either);
        Import(ImportRequest::forPaths({path}, "*.*", true, settings), asEither, asEither);
        EXPECT_EQ(asEither.added, std::vector<std::string> {path});
    }
}

// The settings are the request's, taken as the import starts, for every file of it.
TEST_F(BookImport, TheRequestsSettingsHoldForEveryFile)
{
    settings.titleOrder = TitleOrder::NameFirst;
    run(ImportRequest::forFiles({files.path("lib/a.txt"), files.path("lib/sub/b.txt")}, settings));
    // Read title first, the first line of each is no longer taken for the author.
    EXPECT_EQ(test::outline(tree), "Unknown\n\tAuthor A\n\t\tTitle A\n\tAuthor B\n\t\tTitle B\n");
}

// The number of books after which the recorder asks for the end, and the outcome the import of
// three files then has.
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
    recorder.stopAfter = GetParam().stopAfter;
    const std::vector<std::string> paths
        = {files.path("lib/a.txt"), files.path("lib/sub/b.txt"), files.path("lib/skip.doc")};
    EXPECT_EQ(run(ImportRequest::forFiles(paths, settings)), GetParam().outcome);
    // Bounded by the number of paths, so that the end of the expected range stays within the list.
    const std::size_t kept = std::min(GetParam().stopAfter, paths.size());
    EXPECT_EQ(recorder.added, std::vector<std::string>(paths.begin(), paths.begin() + std::ptrdiff_t(kept)));
    std::size_t books = 0;
    // Counts the leaves with a path in the catalogue itself, as the recorder's list alone would
    // not show that the books are still there.
    tree.forEachDepthFirst([&](const CatalogueNode& node, int) { books += node.hasPath(); });
    EXPECT_EQ(books, kept);
}

// With three files, 0 ends the import before the first and 2 before the last. At 3 no file is left
// to ask about, so the import is complete although the answer would now be yes.
INSTANTIATE_TEST_SUITE_P(EarlyMiddleLast, BookImportCancel,
    ::testing::Values(CancelCase {0, ImportOutcome::Cancelled}, CancelCase {1, ImportOutcome::Cancelled},
        CancelCase {2, ImportOutcome::Cancelled}, CancelCase {3, ImportOutcome::Completed}));

// Asked again and again: before each file, and before each read beyond a long head's first buffer.
class CancelOnQuestion : public ImportHooks
{
public:
    CancelOnQuestion(std::size_t cancelFrom, std::size_t threads)
        : m_cancelFrom(cancelFrom)
        , m_threads(threads)
    {
    }
    // The question is counted before the comparison: with m_cancelFrom at 3, two are answered no
    // and the third yes.
    bool cancelRequested() override { return ++asked >= m_cancelFrom; }
    std::size_t readAheadThreads() override { return m_threads; }

    std::size_t asked = 0;

private:
    std::size_t m_cancelFrom;
    std::size_t m_threads;
};

TEST_F(BookImport, ACancelStopsTheReadingOfALongHeadAndThatBookIsNotAdded)
{
    // The author of long.txt lies three buffers on: reading it asks again, the third question of the import.
    writeBook(files, "long.txt", "Title\r\n" + std::string(3 * 4096, '\n') + "Author\r\n");
    // long.txt has 7 + 12288 + 8 = 12303 bytes, and its author starts at byte 12295, past three
    // buffers of 4096, so a fourth has to be read.
    const std::vector<std::string> paths = {files.path("lib/a.txt"), files.path("long.txt"), files.path("lib/a.txt")};
    // Reading ahead on threads must change neither the books nor the number of questions, so both
    // ways are held to the same figures.
    for (const std::size_t threads : {std::size_t {0}, ImportHooks::DefaultReadAheadThreads}) {
        SCOPED_TRACE(threads);
        Catalogue books;
        InsertIntoCatalogue into(books);
        CancelOnQuestion hooks(3, threads);
        EXPECT_EQ(Import(ImportRequest::forFiles(paths, settings), into, hooks), ImportOutcome::Cancelled);
        // One question comes before a.txt, one before long.txt and one while long.txt is read;
        // after the yes there are no more.
        EXPECT_EQ(hooks.asked, 3u);
        EXPECT_EQ(test::outline(books), "Author A\n\tTitle A\n") << "long.txt is cut short and left out";

        Catalogue whole;
        InsertIntoCatalogue intoWhole(whole);
        // This limit is never reached, so these hooks only count the questions of a full import.
        CancelOnQuestion never(SIZE_MAX, threads);
        EXPECT_EQ(Import(ImportRequest::forFiles(paths, settings), intoWhole, never), ImportOutcome::Completed);
        EXPECT_EQ(never.asked, 6u) << "three files, and three further buffers of long.txt";
    }
}

TEST_F(BookImport, CancelEndsARecursiveWalk)
{
    recorder.stopAfter = 1;
    EXPECT_EQ(run(ImportRequest::forDirectory(files.path("lib"), "*.txt", true, settings)), ImportOutcome::Cancelled);
    // The cancel comes while the walk is in the subdirectory and must end the walk of its parent
    // too: a.txt, next in line, is not added.
    EXPECT_EQ(recorder.added, std::vector<std::string> {files.path("lib/sub/b.txt")});
}

TEST_F(BookImport, AFailureOfTheDestinationEndsTheImportKeepingTheBooksBefore)
{
    recorder.failAt = 2;
    const std::vector<std::string> paths
        = {files.path("lib/a.txt"), files.path("lib/sub/b.txt"), files.path("lib/skip.doc"), files.path("lib/a.txt")};
    // The destination's exception passes through Import to the caller and is not turned into an
    // outcome.
    EXPECT_THROW(run(ImportRequest::forFiles(paths, settings)), std::runtime_error);
    EXPECT_EQ(recorder.added, std::vector<std::string>(paths.begin(), paths.begin() + 2));
    // The two books before the failure stay filed, and neither the third nor the a.txt repeated
    // after it leaves a trace.
    EXPECT_EQ(test::outline(tree), "Author A\n\tTitle A\nAuthor B\n\tTitle B\n");
}

} // namespace
