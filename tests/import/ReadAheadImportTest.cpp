// SPDX-License-Identifier: GPL-3.0-or-later

#include "DescriptorLimit.h"
#include "FileContents.h"
#include "TempTree.h"
#include "TreeOutline.h"
#include "catalogue/Catalogue.h"
#include "import/BookImport.h"
#include "recognition/BookRecognition.h"
#include "storage/CatalogueFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace vellora;
using vellora::test::readFile;
using vellora::test::TempTree;
using vellora::test::underDescriptorLimit;
using vellora::test::writeFile;

int threadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Every thread the import made has ended. A joined thread can still be listed for a moment after its join
// returns (the kernel wakes the joining thread before the task is gone), so the count is waited for: a thread
// left running holds the test until its time runs out.
void expectThreadsBackTo(int count)
{
    while (threadCount() > count)
        std::this_thread::yield();
    EXPECT_EQ(threadCount(), count);
}

// ThreadSanitizer's runtime starts a thread of its own along with the first thread a process makes, and keeps it.
// One made and joined as the program starts brings that thread in before any test counts the threads.
[[maybe_unused]] const bool kRuntimeThreadsStarted = [] {
    std::thread([] {}).join();
    return true;
}();

// Every hook call and every book, as seen from the importing thread, each book filed as the command line files
// it, and the import's knobs.
class RecordingHooks : public InsertIntoCatalogue, public ImportHooks
{
public:
    RecordingHooks(Catalogue& tree, std::size_t readers)
        : InsertIntoCatalogue(tree)
        , m_readers(readers)
    {
    }

    std::size_t stopAt = SIZE_MAX;
    std::function<void(std::size_t count)> afterBook;
    std::vector<std::string> events;
    bool offThread = false;

    bool cancelRequested() override
    {
        onThread();
        events.push_back("cancel?");
        return count() >= stopAt;
    }
    void add(RecognisedBook&& book) override
    {
        onThread();
        events.push_back("book " + book.path);
        InsertIntoCatalogue::add(std::move(book));
        if (afterBook)
            afterBook(count());
    }
    void directoryEntered(const std::string& dir) override
    {
        onThread();
        events.push_back("dir " + dir);
    }
    std::size_t readAheadThreads() override { return m_readers; }

private:
    void onThread()
    {
        if (std::this_thread::get_id() != m_importer)
            offThread = true;
    }

    std::size_t m_readers;
    std::thread::id m_importer = std::this_thread::get_id();
};

// A deterministic little library of the shapes recognition tells apart: layouts, line ends, end marks, empty
// and CR-only files, heads longer than the first buffer, HTML, code page bytes, names under any mask.
class SmallLibrary
{
public:
    explicit SmallLibrary(const TempTree& tree, int books = 240)
    {
        std::uint32_t seed = 12345;
        auto random = [&seed](std::uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        const char* const dirs[] = {"lib", "lib/a", "lib/a/s1", "lib/b", "lib/b/x", "lib/b/x/y", "lib/c"};
        for (const char* dir : dirs)
            tree.dir(dir);
        const char* const extensions[] = {".txt", ".TXT", ".htm", ".html", ".doc", ".txt", ".txt"};
        for (int i = 0; i < books; ++i) {
            const std::string name = std::string(dirs[random(std::size(dirs))]) + "/book" + std::to_string(i)
                + extensions[random(std::size(extensions))];
            writeFile(tree.path(name), bookText(i, random));
        }
    }

private:
    template<typename Random> static std::string bookText(int i, Random& random)
    {
        const std::string n = std::to_string(i);
        const std::string eol = random(4) == 0 ? "\n" : "\r\n";
        // Cyrillic in CP866, CP1251 and KOI8-R bytes, so that the encodings give different texts.
        const char* const names[] = {"\x8f\xa5\xe2\xe0\xae\xa2 \x88.", "\xcf\xe5\xf2\xf0\xee\xe2 \xc8.",
            "\xf0\xc5\xd4\xd2\xcf\xd7 \xe9.", "Smith John"};
        const std::string author = std::string(names[random(std::size(names))]) + n;
        const std::string title = "Title " + n;
        switch (random(14)) {
        case 0:
            return "";
        case 1:
            return std::string(random(300) + 1, '\r');
        case 2:
            return "\x1A" + author + eol;
        case 3:
            return " " + author + eol + eol + title + eol + eol + "body";
        case 4:
            return author + ". " + title + eol + "body";
        case 5:
            return std::string(5000 + random(3000), '\n') + title + eol + eol + author + eol;
        case 6:
            return "<html><head><title>" + author + "</title></head>\n<body>\n<h1>" + title + "</h1>\n";
        case 7:
            return "<!DOCTYPE html>\n<html lang=\"ru\"><title>" + author + ". " + title + "</title>\n";
        case 8:
            return "Series " + n + eol + "Book 2" + eol + title + eol + eol + author + eol;
        case 9:
            return title + "\r" + author + "\r" + std::string(6000, 'x');
        case 10:
            return std::string(4090, 'a') + eol + eol + author + eol;
        case 11:
            return "\t" + author + eol + eol + "\"" + title + "\"" + eol;
        default:
            return title + eol + eol + author + eol + eol + std::string(random(9000), 'b');
        }
    }
};

struct ImportResult
{
    ImportOutcome outcome = ImportOutcome::Completed;
    std::string outline;
    std::string saved;
    std::vector<std::string> events;
    bool offThread = false;
};

using ImportCall = std::function<ImportRequest(const RecognitionSettings&)>;

ImportResult runImport(
    const ImportCall& call, std::size_t readers, const RecognitionSettings& settings, const std::string& saveTo)
{
    Catalogue tree;
    RecordingHooks hooks(tree, readers);
    ImportResult result;
    result.outcome = Import(call(settings), hooks, hooks);
    result.outline = test::outline(tree, true);
    if (!saveTo.empty()) {
        SaveCatalogue(tree, saveTo);
        result.saved = readFile(saveTo);
    }
    result.events = std::move(hooks.events);
    result.offThread = hooks.offThread;
    return result;
}

std::vector<RecognitionSettings> everySetting()
{
    std::vector<RecognitionSettings> all;
    for (const TitleOrder order :
        {TitleOrder::AuthorFirst, TitleOrder::NameFirst, TitleOrder::Automatic, TitleOrder::Smart})
        for (const HtmlDetection html :
            {HtmlDetection::Off, HtmlDetection::AnyTag, HtmlDetection::HtmlPrefix, HtmlDetection::HtmlTag})
            for (const TitleEncoding encoding : {TitleEncoding::Dos, TitleEncoding::Windows, TitleEncoding::Koi8r})
                for (const bool alwaysWindows : {false, true})
                    all.push_back({order, html, encoding, alwaysWindows});
    return all;
}

class ReadAheadImport : public ::testing::Test
{
protected:
    // The import read ahead against the one that reads each file as it comes: same catalogue, byte for byte,
    // and the same hook calls in the same order, all on this thread.
    void expectSameAsInline(const ImportCall& call, const RecognitionSettings& settings, std::size_t readers = 4)
    {
        const ImportResult expected = runImport(call, 0, settings, files.path("inline.dat"));
        const ImportResult got = runImport(call, readers, settings, files.path("ahead.dat"));
        EXPECT_EQ(got.outcome, expected.outcome);
        EXPECT_EQ(got.outline, expected.outline);
        EXPECT_TRUE(got.saved == expected.saved) << "saved catalogues differ";
        EXPECT_EQ(got.events, expected.events);
        EXPECT_FALSE(got.offThread) << "a hook was called off the importing thread";
    }

    TempTree files;
};

// FB2 books are parsed where their heads are read, and a run of them puts more readers to work from memory, the
// importing thread parsing later heads while it waits; text books after them turn that off again. Through both
// turns, and through a long run of FB2 books alone, the catalogue is the inline import's, whatever the number of
// readers.
TEST_F(ReadAheadImport, RunsOfFb2BooksAmongTextGiveTheInlineCatalogue)
{
    struct Library
    {
        const char* dir;
        int files;
        int run; // FB2 books in a row, then as many text books
    };
    for (const Library library : {Library {"mixed", 600, 150}, Library {"fb2", 3000, 3000}}) {
        SCOPED_TRACE(library.dir);
        files.dir(library.dir);
        for (int i = 0; i < library.files; ++i) {
            const std::string n = std::to_string(i);
            char name[48];
            std::snprintf(name, sizeof name, "%s/%04d", library.dir, i);
            if (i / library.run % 2 == 0)
                writeFile(files.path(std::string(name) + ".fb2"),
                    "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook><description><title-info><author>"
                    "<last-name>Author " + n + "</last-name></author><book-title>Book " + n
                        + "</book-title></title-info></description><body/></FictionBook>");
            else
                writeFile(files.path(std::string(name) + ".txt"), "Author " + n + "\r\nTitle " + n + "\r\n\r\nText\r\n");
        }
        const std::string lib = files.path(library.dir);
        const ImportCall call = [&](const RecognitionSettings& settings) {
            return ImportRequest::forDirectory(lib, "*.*", true, settings);
        };
        const std::string outline = runImport(call, 0, {}, {}).outline;
        ASSERT_NE(outline.find("Book 0"), std::string::npos) << outline.substr(0, 400);
        for (const std::size_t readers : {std::size_t {2}, ImportHooks::DefaultReadAheadThreads}) {
            SCOPED_TRACE(readers);
            expectSameAsInline(call, {}, readers);
        }
    }
}

TEST_F(ReadAheadImport, SameCatalogueAsTheInlineImportUnderEverySetting)
{
    SmallLibrary library(files);
    const std::string lib = files.path("lib");
    for (const RecognitionSettings& settings : everySetting()) {
        SCOPED_TRACE(testing::Message() << "order " << int(settings.titleOrder) << " html "
                                        << int(settings.htmlDetection) << " encoding " << int(settings.titleEncoding)
                                        << " always windows " << settings.htmlAlwaysWindows);
        expectSameAsInline(
            [&](const RecognitionSettings& settings) {
                return ImportRequest::forDirectory(lib, "*.*", true, settings);
            },
            settings);
        if (HasFailure())
            return;
    }
}

TEST_F(ReadAheadImport, EveryImportCallAndPoolSizeGivesTheSameCatalogue)
{
    SmallLibrary library(files);
    const std::string lib = files.path("lib");
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(lib))
        paths.push_back(entry.path().string()); // directories among them are Dead entries
    const std::vector<std::pair<const char*, ImportCall>> calls = {
        {"directory, *.txt",
            [&](const RecognitionSettings& settings) {
                return ImportRequest::forDirectory(lib, "*.txt", true, settings);
            }},
        {"directory alone",
            [&](const RecognitionSettings& settings) {
                return ImportRequest::forDirectory(lib, "*.*", false, settings);
            }},
        {"files", [&](const RecognitionSettings& settings) { return ImportRequest::forFiles(paths, settings); }},
        {"paths",
            [&](const RecognitionSettings& settings) {
                return ImportRequest::forPaths(
                    {paths[3], lib + "/b", paths[0], lib + "/a", lib}, "*.htm*", true, settings);
            }},
    };
    for (const auto& [name, call] : calls)
        for (const std::size_t readers : {1, 2, 16}) {
            SCOPED_TRACE(testing::Message() << name << ", " << readers << " readers");
            expectSameAsInline(call, RecognitionSettings {}, readers);
        }
}

// FIFOs, sockets, links to files, to directories and to nowhere, a diamond of directory links, a file that
// cannot be opened: the read-ahead neither blocks nor turns any of them into something else.
TEST_F(ReadAheadImport, AwkwardEntriesGiveTheSameCatalogue)
{
    files.dir("lib");
    files.dir("lib/d");
    files.dir("lib/d/e");
    writeFile(files.path("lib/book.txt"), "Author\r\nTitle\r\n");
    writeFile(files.path("lib/d/e/deep.txt"), "Deep Author\r\nDeep Title\r\n");
    files.fifo("lib/pipe.txt");
    files.fifo("lib/d/pipe2.txt");
    files.socket("lib/sock.txt");
    files.link("book.txt", "lib/to-book.txt");
    files.link("nowhere.txt", "lib/dangling.txt");
    files.link("d", "lib/to-d");
    files.link("..", "lib/d/e/up");
    files.link("e", "lib/d/e2");
    files.link("/dev/null", "lib/null.txt");
    files.link("/dev/zero", "lib/zero.txt");
    writeFile(files.path("lib/locked.txt"), "Locked\r\nTitle\r\n");
    ASSERT_EQ(::chmod(files.path("lib/locked.txt").c_str(), 0), 0);
    const std::string lib = files.path("lib");
    const std::vector<std::string> paths = {files.path("lib/pipe.txt"), files.path("lib/locked.txt"),
        files.path("lib/zero.txt"), lib, files.path("lib/d"), files.path("lib/dangling.txt")};
    for (const RecognitionSettings& settings :
        {RecognitionSettings {}, RecognitionSettings {.titleOrder = TitleOrder::AuthorFirst}}) {
        expectSameAsInline(
            [&](const RecognitionSettings& given) { return ImportRequest::forPaths(paths, "*.*", true, given); },
            settings);
    }
    const ImportResult ahead = runImport(
        [&](const RecognitionSettings& settings) { return ImportRequest::forDirectory(lib, "*.*", true, settings); }, 4,
        {}, files.path("check.dat"));
    for (const char* dead : {"lib/pipe.txt", "lib/dangling.txt", "lib/sock.txt", "lib/zero.txt"}) {
        const std::string path = files.path(dead);
        EXPECT_NE(ahead.outline.find("\t" + path + " [" + path + "]\n"), std::string::npos) << dead;
    }
    // The diamond through to-d, e2 and up walks d and e once: eight files in lib, one in d, one in e.
    EXPECT_EQ(std::count_if(ahead.events.begin(), ahead.events.end(),
                  [](const std::string& event) { return event.rfind("book ", 0) == 0; }),
        10)
        << ahead.outline;
}

// Root reads any file whatever its mode, so the unreadable file is tried by an unprivileged child process.
TEST_F(ReadAheadImport, UnreadableFilesAreDeadAsInline)
{
    files.dir("lib");
    for (int i = 0; i < 40; ++i)
        writeFile(files.path("lib/b" + std::to_string(i) + ".txt"), "Author " + std::to_string(i) + "\r\nT\r\n");
    for (const int i : {0, 7, 8, 39})
        ASSERT_EQ(::chmod(files.path("lib/b" + std::to_string(i) + ".txt").c_str(), 0), 0);
    const std::string lib = files.path("lib");
    const auto importBoth = [&] {
        const ImportCall call = [&](const RecognitionSettings& settings) {
            return ImportRequest::forDirectory(lib, "*.txt", true, settings);
        };
        const ImportResult inlineImport = runImport(call, 0, {}, {});
        const ImportResult ahead = runImport(call, 3, {}, {});
        return inlineImport.outline == ahead.outline && ahead.outline.find("Dead\n") != std::string::npos;
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(importBoth());
        return;
    }
    // The tree must be reachable by the child; it stays owned by root.
    for (const std::string& dir : {files.root(), lib})
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t Nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0
            || ::setresuid(Nobody, Nobody, Nobody) != 0)
            ::_exit(3);
        if (::access(files.path("lib/b0.txt").c_str(), R_OK) == 0)
            ::_exit(4);
        try {
            ::_exit(importBoth() ? 0 : 1);
        } catch (...) {
            ::_exit(5);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: catalogues differ, 3: cannot drop privileges, 4: file still readable, 5: failed";
}

// Files vanish or become pipes while the import runs: a file already read ahead keeps its book, one not yet
// read is dead or empty, as it would be inline; each still gives one entry in order, and nothing blocks.
TEST_F(ReadAheadImport, FilesThatVanishDuringTheImport)
{
    files.dir("lib");
    constexpr int Books = 120;
    for (int i = 0; i < Books; ++i)
        writeFile(files.path("lib/b" + std::to_string(i) + ".txt"), "Title " + std::to_string(i) + "\r\n\r\nA\r\n");
    Catalogue tree;
    RecordingHooks hooks(tree, 4);
    std::vector<std::string> order;
    hooks.afterBook = [&](std::size_t count) {
        // Every third file from here on, a few places ahead of the import.
        for (std::size_t ahead = count + 1; ahead < count + 8 && ahead < order.size(); ++ahead) {
            if (ahead % 3 != 0)
                continue;
            const std::string& path = order[ahead];
            ::unlink(path.c_str());
            if (ahead % 2 == 0)
                ::mkfifo(path.c_str(), 0644);
        }
    };
    for (const auto& entry : std::filesystem::directory_iterator(files.path("lib")))
        order.push_back(entry.path().string());
    EXPECT_EQ(
        Import(ImportRequest::forDirectory(files.path("lib"), "*.txt", false, {.titleOrder = TitleOrder::NameFirst}),
            hooks, hooks),
        ImportOutcome::Completed);
    std::vector<std::string> added;
    tree.forEachDepthFirst([&](const CatalogueNode& node, int level) {
        if (!node.hasPath())
            return;
        added.push_back(std::string(node.path()));
        const std::string name = std::filesystem::path(node.path().str()).stem().string();
        const bool book = level == 1 && node.text() == "Title " + name.substr(1);
        const bool lost = level == 1 && node.text() == node.path();
        EXPECT_TRUE(book || lost) << node.text();
    });
    EXPECT_EQ(added.size(), std::size_t(Books));
    std::vector<std::string> expected = order;
    std::sort(expected.begin(), expected.end());
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, expected);
}

struct StopCase
{
    const char* name;
    std::size_t at;
};

class ReadAheadStop : public ReadAheadImport, public ::testing::WithParamInterface<StopCase>
{
};

// Cancelled at a file, the import read ahead keeps exactly the books the inline one keeps, and its threads are
// gone when it returns.
TEST_P(ReadAheadStop, CancelKeepsTheBooksBeforeAndEndsEveryThread)
{
    SmallLibrary library(files, 300);
    const std::string lib = files.path("lib");
    const std::size_t at = GetParam().at;
    const int threadsBefore = threadCount();
    std::string outlines[2];
    for (const std::size_t readers : {0, 8}) {
        Catalogue tree;
        RecordingHooks hooks(tree, readers);
        hooks.stopAt = at;
        EXPECT_EQ(Import(ImportRequest::forDirectory(lib, "*.*", true, {}), hooks, hooks),
            at < 300 ? ImportOutcome::Cancelled : ImportOutcome::Completed);
        expectThreadsBackTo(threadsBefore);
        std::size_t books = 0;
        tree.forEachDepthFirst([&](const CatalogueNode& node, int) { books += node.hasPath(); });
        EXPECT_EQ(books, std::min<std::size_t>(at, 300));
        outlines[readers > 0] = test::outline(tree, true);
    }
    EXPECT_EQ(outlines[1], outlines[0]);
}

// A failure at a file ends the import there, with the same books kept, and no thread left behind.
TEST_P(ReadAheadStop, FailureEndsTheImportAndEveryThread)
{
    SmallLibrary library(files, 300);
    const std::string lib = files.path("lib");
    const std::size_t at = std::max<std::size_t>(GetParam().at, 1);
    const int threadsBefore = threadCount();
    std::string outlines[2];
    for (const std::size_t readers : {0, 8}) {
        Catalogue tree;
        RecordingHooks hooks(tree, readers);
        hooks.afterBook = [at](std::size_t count) {
            if (count == at)
                throw std::runtime_error("full");
        };
        EXPECT_THROW(Import(ImportRequest::forDirectory(lib, "*.*", true, {}), hooks, hooks), std::runtime_error);
        expectThreadsBackTo(threadsBefore);
        outlines[readers > 0] = test::outline(tree, true);
    }
    EXPECT_EQ(outlines[1], outlines[0]);
    EXPECT_FALSE(outlines[1].empty());
}

INSTANTIATE_TEST_SUITE_P(EarlyMiddleLast, ReadAheadStop,
    ::testing::Values(StopCase {"first", 0}, StopCase {"early", 1}, StopCase {"middle", 150}, StopCase {"last", 299},
        StopCase {"none", 300}),
    [](const auto& info) { return std::string(info.param.name); });

// However large the library, only a fixed number of files are open at once.
TEST_F(ReadAheadImport, FilesInFlightAreBounded)
{
    SmallLibrary library(files, 600);
    constexpr std::size_t Readers = 2;
    Catalogue tree;
    RecordingHooks hooks(tree, Readers);
    const int before = test::openDescriptorCount();
    int most = 0;
    hooks.afterBook = [&](std::size_t) { most = std::max(most, test::openDescriptorCount() - before); };
    Import(ImportRequest::forDirectory(files.path("lib"), "*.*", true, {}), hooks, hooks);
    // The files in flight, the walk's listing and the descriptor that counts them.
    EXPECT_LE(most, int(Readers * ReadAheadFilesPerThread) + 2);
    EXPECT_GT(most, 1) << "nothing was read ahead";
    EXPECT_EQ(test::openDescriptorCount(), before);
}

// Under a low RLIMIT_NOFILE the pool holds fewer heads open and the importing thread reads the rest itself: the
// catalogue is the one made at the normal limit, with not one file taken for "Dead" for want of a descriptor.
TEST_F(ReadAheadImport, FewDescriptorsGiveTheSameCatalogue)
{
    SmallLibrary library(files, 600);
    const ImportCall call = [&](const RecognitionSettings& settings) {
        return ImportRequest::forDirectory(files.path("lib"), "*.*", true, settings);
    };
    const std::string expected = runImport(call, 0, {}, {}).outline;
    ASSERT_EQ(expected.find("Dead\n"), std::string::npos);
    std::vector<int> extras = {8, 16, 40};
    if (!test::SanitizerNeedsDescriptors)
        extras.insert(extras.begin(), {2, 4});
    for (const int extra : extras) {
        SCOPED_TRACE(extra);
        const int status = underDescriptorLimit(extra, [&] {
            for (const std::size_t readers : {std::size_t {0}, std::size_t {2}, ImportHooks::DefaultReadAheadThreads})
                if (runImport(call, readers, {}, {}).outline != expected)
                    return 1;
            return 0;
        });
        EXPECT_EQ(status, 0) << "1: another catalogue, 90: no lower limit, 91: the import failed";
    }

    // The pool leaves at least half of the free descriptors to the rest of the program.
    constexpr int Free = 100;
    const int status = underDescriptorLimit(Free, [&] {
        Catalogue tree;
        RecordingHooks hooks(tree, ImportHooks::DefaultReadAheadThreads);
        const int before = test::openDescriptorCount();
        int most = 0;
        hooks.afterBook = [&](std::size_t) { most = std::max(most, test::openDescriptorCount() - before); };
        Import(call({}), hooks, hooks);
        return most <= Free / 2 ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "1: the pool took more than half of the free descriptors";
}

// The rest of the program takes every free descriptor but one in the middle of an import: the heads the pool
// could not open then, and those it held, are read again by the importing thread, and no book is lost to "Dead".
TEST_F(ReadAheadImport, DescriptorsTakenDuringTheImportGiveTheSameCatalogue)
{
    if (test::SanitizerNeedsDescriptors)
        GTEST_SKIP() << "the sanitizer needs descriptors of its own";
    SmallLibrary library(files, 600);
    const ImportCall call = [&](const RecognitionSettings& settings) {
        return ImportRequest::forDirectory(files.path("lib"), "*.*", true, settings);
    };
    const std::string expected = runImport(call, 0, {}, {}).outline;
    const int status = underDescriptorLimit(200, [&] {
        Catalogue tree;
        RecordingHooks hooks(tree, ImportHooks::DefaultReadAheadThreads);
        std::vector<int> taken;
        hooks.afterBook = [&](std::size_t count) {
            if (count != 100)
                return;
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                taken.push_back(fd);
            ::close(taken.back());
            taken.pop_back();
        };
        Import(call({}), hooks, hooks);
        for (const int fd : taken)
            ::close(fd);
        if (taken.empty())
            return 2;
        return test::outline(tree, true) == expected ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "1: another catalogue, 2: nothing was taken, 91: the import failed";
}

// With no descriptor to be had at all, the import waits a little and then fails with the system's reason:
// neither a book nor a directory is taken for one that cannot be read.
TEST_F(ReadAheadImport, NoDescriptorAtAllFailsTheImportRatherThanAddDeadBooks)
{
    if (test::SanitizerNeedsDescriptors)
        GTEST_SKIP() << "the sanitizer needs descriptors of its own";
    files.dir("lib");
    writeFile(files.path("lib/a.txt"), "Author\r\nTitle\r\n");
    const int status = underDescriptorLimit(0, [&] {
        Catalogue tree;
        for (const std::size_t readers : {std::size_t {0}, ImportHooks::DefaultReadAheadThreads}) {
            RecordingHooks hooks(tree, readers);
            try {
                Import(ImportRequest::forFiles({files.path("lib/a.txt")}, {}), hooks, hooks);
                return 1;
            } catch (const OutOfDescriptors& e) {
                if (e.code().value() != EMFILE || std::string(e.what()).rfind(files.path("lib/a.txt"), 0) != 0)
                    return 2;
            }
        }
        RecordingHooks hooks(tree, 0);
        try {
            Import(ImportRequest::forDirectory(files.path("lib"), "*.txt", false, {}), hooks, hooks);
            return 3;
        } catch (const std::system_error& e) {
            if (e.code().value() != EMFILE)
                return 4;
        }
        return test::outline(tree).empty() ? 0 : 5;
    });
    EXPECT_EQ(status, 0) << "1, 3: the import ended as if nothing were wrong; 2, 4: another error; 5: a book added";
}

// The generated library of the project's measuring tools, where a checkout has them beside it.
TEST_F(ReadAheadImport, SameCatalogueOnAGeneratedLibrary)
{
    std::string tools;
    if (const char* given = std::getenv("VELLORA_TOOLS"))
        tools = given;
#ifdef VELLORA_SOURCE_DIR
    else
        tools = std::string(VELLORA_SOURCE_DIR) + "/../shared/tools";
#endif
    const std::string tool = tools + "/make-library";
    if (tools.empty() || ::access(tool.c_str(), R_OK) != 0 || std::system("python3 --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no library generator (VELLORA_TOOLS, or ../shared/tools beside the checkout) or no python3";
    const std::string lib = files.path("generated");
    const std::string command = "python3 '" + tool + "' '" + lib + "' --books 1500 --small-bodies --seed 7 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const RecognitionSettings& settings : everySetting()) {
        expectSameAsInline(
            [&](const RecognitionSettings& settings) {
                return ImportRequest::forDirectory(lib, "*.*", true, settings);
            },
            settings, 8);
        if (HasFailure())
            return;
    }
}

} // namespace
