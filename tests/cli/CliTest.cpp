// SPDX-License-Identifier: GPL-3.0-or-later

#include "CliProcess.h"
#include "FileContents.h"
#include "HeldCli.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using vellora::test::CliProcess;
using vellora::test::HeldCli;
using vellora::test::readFile;
using vellora::test::writeFile;

// Runs the command-line tool as a separate process on files in a temporary directory and checks
// its exit code, its two output streams and the files it leaves. A test usually writes small book
// files, calls run(), and compares the Result it gets back with exact text. What add stored is
// read back through print, or byte for byte where two catalogues must be equal or one must be
// unchanged. The tests on concurrent use hold a lock, or a paused first process, while another
// command runs. The exit codes expected are 0 for success, 1 for a file that could not be handled
// and 2 for bad usage.
struct Result
{
    // Holds until run() stores what wait() returns; -1 equals none of the codes the tests expect,
    // so an unset value cannot pass for a result.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// GoogleTest builds a new fixture object for each test, so each starts with an m_dir of its own
// and names such as cat.dat can be used again without one test seeing another's files.
class Cli : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return m_dir.pathOf(name); }

    // Runs the tool as its own process, stdout and stderr captured, no terminal.
    Result run(const std::vector<std::string>& arguments)
    {
        CliProcess process(arguments, CliProcess::Output::toFiles(path(".stdout"), path(".stderr")));
        Result result;
        // The wait comes before the reads: until the process has ended, the capture files may
        // still be incomplete.
        result.exitCode = process.wait();
        result.out = readFile(path(".stdout"));
        result.err = readFile(path(".stderr"));
        // Both texts are in memory by now. The next run() in the same test captures to the same
        // two names, so nothing of this run is left for it to find.
        unlink(path(".stdout").c_str());
        unlink(path(".stderr").c_str());
        return result;
    }

    vellora::test::TempDirectory m_dir;
};

// Covers a whole import with default options: a directory walked recursively, a file named
// directly and a path that is missing. The missing path makes the exit code 1, yet the books from
// the other paths are still saved, as the print afterwards shows.
TEST_F(Cli, AddsFilesAndDirectoriesThenPrintsTheTreeInUtf8)
{
    mkdir(path("lib").c_str(), 0755);
    mkdir(path("lib/sub").c_str(), 0755);
    // A DOS (866) name-first book, an author-first dot split, and a two-line block with a volume number.
    writeFile(path("lib/sub/a.txt"), "\x8F\xE3\xE8\xAA\xA8\xAD\r\n\r\n\x8F\xE3\xE8\xAA\xA8\xAD \x80.\x91.\r\n");
    // The leading space marks the author-first form, so the part before the stop becomes the
    // author and the rest the title.
    writeFile(path("lib/b.txt"), " Author. Title\r\n");
    // Must be missing from the listing: no --mask is given, and the default one does not take this
    // name.
    writeFile(path("lib/skip.doc"), "Not a text\r\n\r\nNobody\r\n");
    // The first line ends in a number, so it is read as series "Foundation" with volume 2, the
    // second line is the title, and the author follows the blank line. The lines end in a bare LF
    // here, unlike the CRLF of the other books.
    writeFile(path("one.txt"), "Foundation 2\nFoundation and Empire\n\nDaruvo\n");

    const Result add = run({"add", "--recursive", path("cat.dat"), path("lib"), path("one.txt"), path("gone.txt")});
    // No progress when stderr is not a terminal: only the path that does not exist is told of.
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_EQ(add.err, "vellora-cli: " + path("gone.txt") + ": No such file or directory\n");

    const Result print = run({"print", path("cat.dat")});
    ASSERT_EQ(print.exitCode, 0) << print.err;
    // Each level is indented by two more spaces: author, then title or series, then the volumes of
    // a series as "number - title". The author line in a.txt ends in a stop, and the listing shows
    // the name without it.
    EXPECT_EQ(print.out,
        "Пушкин А.С\n"
        "  Пушкин\n"
        "Author\n"
        "  Title\n"
        "Daruvo\n"
        "  Foundation\n"
        "    2 - Foundation and Empire\n");
}

// The files spell one author in different bytes. If a single guess were wrong, that book would
// appear under a second, garbled author instead of joining the others.
TEST_F(Cli, AddGuessesEachFilesCodePageUnderAuto)
{
    mkdir(path("lib").c_str(), 0755);
    // One author in four code pages, and an HTML file in KOI8-R that names its charset.
    writeFile(path("lib/dos.txt"), "\x82\xAE\xA9\xAD\xA0\r\n\r\n\x92\xAE\xAB\xE1\xE2\xAE\xA9\r\n");
    writeFile(path("lib/win.txt"), "\xCC\xE8\xF0\r\n\r\n\xD2\xEE\xEB\xF1\xF2\xEE\xE9\r\n");
    writeFile(path("lib/koi.txt"), "\xEE\xC1\xDE\xC1\xCC\xCF\r\n\r\n\xF4\xCF\xCC\xD3\xD4\xCF\xCA\r\n");
    // Starts with the UTF-8 byte order mark, which must not end up in the title.
    writeFile(path("lib/utf8.txt"),
        "\xEF\xBB\xBF"
        "Детство\r\n\r\nТолстой\r\n");
    // In HTML the author is taken from the title element and the book's title from the h1 heading,
    // and the author's bytes are the same as in koi.txt.
    writeFile(path("lib/koi.htm"),
        "<html>\r\n<meta charset=\"koi8-r\">\r\n<title>\xF4\xCF\xCC\xD3\xD4\xCF\xCA</title>\r\n"
        "<h1>\xF7\xCF\xD3\xCB\xD2\xC5\xD3\xC5\xCE\xD8\xC5</h1>\r\n");
    // The mask *.* is needed to let koi.htm in beside the .txt files. Sorting by name makes the
    // expected text independent of the order in which the directory is read.
    const Result add
        = run({"add", "--title-encoding", "auto", "--mask", "*.*", "--sort", "name", path("cat.dat"), path("lib")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(run({"print", path("cat.dat")}).out, "Толстой\n  Война\n  Воскресенье\n  Детство\n  Мир\n  Начало\n");
}

// Book files of every form that the automatic order is built to read, HTML and code pages among them.
const std::vector<std::pair<std::string, std::string>> automaticForms = {
    {"name-first.txt", "War and Peace\r\n\r\nRovurod L.N.\r\n\r\nThe text.\r\n"},
    {"dot-split.txt", "Rovurod. War and Peace\r\n\r\nThe text.\r\n"},
    {"title-stop.txt", "War and Peace.  \r\n\r\nRovurod\r\n"},
    {"initials-title.txt", "A.S. Zidodur\r\n\r\nPoems\r\n"},
    {"stop-tab.txt", "Rovurod.\tWar\r\n\r\nZiz\r\n"},
    {"author-first.txt", " Rovurod\r\n\r\nWar and Peace\r\n\r\n"},
    {"author-first-split.txt", " Rovurod. War and Peace\r\n\r\n"},
    {"space-before-stop.txt", " Rovurod . War\r\n\r\n"},
    {"empty-head.txt", " . War\r\n\r\n"},
    {"split-second-line.txt", " Author. Title\r\nSecond\r\n\r\n"},
    {"volume.txt", "Foundation 2\r\nFoundation and Empire\r\n\r\nDaruvo\r\n"},
    {"roman.txt", "Dune IV\r\nGod Emperor\r\n\r\nDodider\r\n"},
    {"saga.txt", "Dune Saga\r\nGod Emperor\r\n\r\nDodider\r\n"},
    {"small-roman.txt", "Dune iv\r\nGod Emperor\r\n\r\nDodider\r\n"},
    {"number-series.txt", "2\r\nGod Emperor\r\n\r\nDodider\r\n"},
    {"trailing-space.txt", "Dune \r\nGod Emperor\r\n\r\nDodider\r\n"},
    {"two-spaces.txt", "Foundation  2\r\nFoundation and Empire\r\n\r\nDaruvo\r\n"},
    {"three-lines.txt", "Saga\r\nPart One\r\nThe Beginning\r\n\r\nAuthor\r\n"},
    {"four-lines.txt", "L1\r\nL2\r\nL3\r\nL4\r\n\r\n"},
    {"chapter.txt", "Rovurod\r\nWar\r\n\r\nChapter 1\r\n"},
    {"blank-line.txt", "War\r\n  \t\r\nRovurod\r\n"},
    {"quotes.txt", "\"War\"\r\n\r\n\"Rovurod.\"\r\n"},
    {"quote-stop.txt", "War\r\n\r\n\"Rovurod\".\r\n"},
    {"one-letter.txt", "\"W\"\r\n\r\nRovurod\r\n"},
    {"two-quotes.txt", "\"\"\r\n\r\nRovurod\r\n"},
    {"stops.txt", "War\r\n\r\nRovurod L.N..\r\n"},
    {"no-line-end.txt", "Title"},
    {"series-no-line-end.txt", "Series\r\nTitle"},
    {"split-no-line-end.txt", " Author. Title"},
    {"lone-cr.txt", "Title\rAuthor\r\rtext"},
    {"eof-mark.txt", "Wa\x1Ar\r\n\r\nRovurod\r\n"},
    {"blank.txt", "\r\n\r\n  "},
    {"empty.txt", ""},
    {"html.htm",
        "<html>\r\n<head><title>Rovurod</title></head>\r\n<body>\r\n<h1>War and Peace</h1>\r\n\r\n<p>Text</p>\r\n"},
    {"html-attribute.htm", "<HTML lang=\"ru\">\r\n<title>Rovurod</title>\r\n<h1>War</h1>\r\n"},
    {"doctype.htm", "<!DOCTYPE html>\r\n<title>Rovurod</title>\r\n<h1>War</h1>\r\n"},
    {"html-prefix-only.htm", "<HTML"},
    {"dos.txt", "War\r\n\r\n\x8F\xE3\xE8\xAA\xA8\xAD\r\n"},
    {"dos-split.txt", "\x8F\xE3\xE8\xAA\xA8\xAD. War\r\n"},
    {"koi8r.txt", "War\r\n\r\n\xF0\xD5\xDB\xCB\xC9\xCE\r\n"},
    {"windows.txt", "War\r\n\r\n\xCF\xF3\xF8\xEA\xE8\xED\r\n"},
    {"windows.htm", "<html>\r\n<p>\xCF\xF3\xF8\xEA\xE8\xED</p>\r\nWar\r\n"},
};

// Files the same set of books once under auto and once under smart, for each set of options, and
// requires the catalogue and its .paths companion to be identical byte for byte. A new form added
// to automaticForms is covered here with no further change, provided both orders are meant to
// agree on it.
TEST_F(Cli, SmartFilesEveryFormOfTheAutomaticOrderAsItDoes)
{
    mkdir(path("lib").c_str(), 0755);
    for (const auto& [name, bytes] : automaticForms)
        writeFile(path("lib/" + name), bytes);
    for (const std::vector<std::string>& options :
        std::vector<std::vector<std::string>> {{}, {"--title-encoding", "auto"},
            {"--title-encoding", "koi8r", "--html-detection", "any-tag"}, {"--html-detection", "off"}}) {
        // The second word is the value of the first option, so a failure is labelled auto, koi8r
        // or off. The empty set has no second word and needs its own label.
        SCOPED_TRACE(options.empty() ? "defaults" : options[1]);
        // Keyed by order for the catalogue, "auto" or "smart", and by order plus " paths" for the
        // companion file.
        std::map<std::string, std::string> catalogues;
        for (const std::string order : {"auto", "smart"}) {
            std::vector<std::string> args {"add", "--mask", "*.*", "--title-order", order};
            args.insert(args.end(), options.begin(), options.end());
            args.push_back(path(order + ".dat"));
            args.push_back(path("lib"));
            const Result add = run(args);
            ASSERT_EQ(add.exitCode, 0) << add.err;
            catalogues[order] = readFile(path(order + ".dat"));
            catalogues[order + " paths"] = readFile(path(order + ".dat.paths"));
            // The next set of options writes to the same two names, and add works on a catalogue
            // that is already there, so books left from this round would be mixed into the next.
            unlink(path(order + ".dat").c_str());
            unlink(path(order + ".dat.paths").c_str());
        }
        // Guards the two comparisons below: if add stored nothing under either order, two empty
        // catalogues would be equal and the test would pass without showing anything.
        EXPECT_NE(catalogues["auto"].find("Rovurod"), std::string::npos) << "the books were filed";
        EXPECT_EQ(catalogues["smart"], catalogues["auto"]);
        EXPECT_EQ(catalogues["smart paths"], catalogues["auto paths"]);
    }
}

// Covers what smart reads beyond the automatic order: an author with initials followed by the
// title on one line, a dash between author and title, and a file whose content is not text, where
// the file name is split instead.
TEST_F(Cli, SmartReadsInitialsDashesAndTheNameOfABinaryFile)
{
    mkdir(path("lib").c_str(), 0755);
    // 1251: "Pushkin A.S. The Captain's Daughter" and "Ivan Bunin - Dark Avenues", and a binary file.
    writeFile(path("lib/a.txt"),
        "\xCF\xF3\xF8\xEA\xE8\xED \xC0.\xD1. \xCA\xE0\xEF\xE8\xF2\xE0\xED\xF1\xEA\xE0\xFF "
        "\xE4\xEE\xF7\xEA\xE0\r\n\r\nText\r\n");
    writeFile(path("lib/b.txt"), "Ivan Bunin - Dark Avenues\r\n\r\nText\r\n");
    // The length is given because the data holds zero bytes: built from the literal alone, the
    // string would end after its first five bytes. The first four are the signature of a ZIP
    // entry.
    writeFile(path("lib/Лев Толстой - Война и мир.fb2.zip"), std::string("PK\x03\x04\x14\0\0\0\x08\0", 10));
    const Result add = run({"add", "--title-order", "smart", "--title-encoding", "windows", "--mask", "*.*", "--sort",
        "name", path("cat.dat"), path("lib")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    // Only the last extension is removed from a name used as title, so .fb2.zip leaves .fb2. The
    // initials keep their final stop here, as it belongs to the name and not to the split.
    EXPECT_EQ(run({"print", path("cat.dat")}).out,
        "Ivan Bunin\n  Dark Avenues\nЛев Толстой\n  Война и мир.fb2\nПушкин А.С.\n  Капитанская дочка\n");
}

// An exclusive lock held by another process must make all three commands fail at once with exit
// code 1, print included, and leave the stored bytes as they were.
TEST_F(Cli, LeavesACatalogueInUseUntouched)
{
    // The stored form of a catalogue: an author on a line of its own, then a title indented by a
    // tab, with CRLF line ends.
    const std::string stored = "A\r\n\tB\r\n";
    writeFile(path("cat.dat"), stored);
    writeFile(path("a.txt"), "T\r\n\r\nX\r\n");
    const int held = open(path("cat.dat").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // A flock lock belongs to this open of the file, so the tool conflicts with it when it opens
    // the catalogue itself. LOCK_NB makes the test fail instead of hanging if the lock cannot be
    // had.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

    for (const auto& args : std::vector<std::vector<std::string>> {{"add", path("cat.dat"), path("a.txt")},
             {"sort", "--by", "name", path("cat.dat")}, {"print", path("cat.dat")}}) {
        SCOPED_TRACE(args.front());
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "vellora-cli: Cannot open file " + path("cat.dat") + ": another process is using it\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readFile(path("cat.dat")), stored);
    }
    // Closing the descriptor gives up the lock, so it has to stay open until the last command has
    // run.
    close(held);
}

// A shared lock lets other shared locks in but keeps an exclusive one out. So print succeeds
// beside the reader, while add, which changes the catalogue, is refused and leaves it as it was.
TEST_F(Cli, PrintsRunTogetherButNotWithAChange)
{
    const std::string stored = "A\r\n\tB\r\n";
    writeFile(path("cat.dat"), stored);
    writeFile(path("a.txt"), "T\r\n\r\nX\r\n");
    const int reader = open(path("cat.dat").c_str(), O_RDONLY);
    ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0); // another print under way

    const Result print = run({"print", path("cat.dat")});
    EXPECT_EQ(print.exitCode, 0) << print.err;
    EXPECT_EQ(print.out, "A\n  B\n");
    const Result add = run({"add", path("cat.dat"), path("a.txt")});
    close(reader);
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_NE(add.err.find("another process is using it"), std::string::npos) << add.err;
    EXPECT_EQ(readFile(path("cat.dat")), stored);
}

// Two adds on one catalogue: the second, started while the first imports, fails at once as in use, and the
// first goes on to save every book of its own.
TEST_F(Cli, SecondAddWhileTheFirstRunsIsInUseAndNoBookIsLost)
{
    mkdir(path("lib").c_str(), 0755);
    constexpr int kBooks = 20;
    for (int i = 0; i < kBooks; ++i)
        writeFile(path("lib/" + std::to_string(i) + ".txt"), "Title " + std::to_string(i) + "\r\n\r\nMany\r\n");
    writeFile(path("one.txt"), "Alone\r\n\r\nSingle\r\n");

    // Pauses the first add at book 10 of 20, in the middle of its import. Its output goes to files
    // of its own because run() writes and then deletes .stdout and .stderr while this process is
    // still alive.
    HeldCli first("book=" + std::to_string(kBooks / 2), {"add", path("cat.dat"), path("lib")},
        CliProcess::Output::toFiles(path(".first.stdout"), path(".first.stderr")));
    // Without this wait the second add might start before the first has the catalogue, and the
    // outcome would depend on timing.
    ASSERT_TRUE(first.awaitPoint()) << readFile(path(".first.stderr"));
    const Result second = run({"add", path("cat.dat"), path("one.txt")});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "vellora-cli: Cannot open file " + path("cat.dat") + ": another process is using it\n");
    // Released only after the second add has ended, so the two are certain to overlap.
    first.release();
    ASSERT_EQ(first.process().wait(), 0) << readFile(path(".first.stderr"));

    const std::string printed = run({"print", path("cat.dat")}).out;
    // The line end is part of the text searched for: without it, "Title 1" would also be found in
    // "Title 10" and a lost book could go unnoticed.
    for (int i = 0; i < kBooks; ++i)
        EXPECT_NE(printed.find("  Title " + std::to_string(i) + "\n"), std::string::npos) << i;
    EXPECT_EQ(printed.find("Single"), std::string::npos);
}

// Neither cat.dat nor a.txt is ever written. A command that got as far as opening a.txt would end
// with code 1, as for any missing path, so code 2 shows that the line was refused before that.
TEST_F(Cli, RejectsBadUsageWithExitCodeTwo)
{
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"add", path("cat.dat")},
        {"add", "--title-order", "sideways", path("cat.dat"), path("a.txt")},
        {"add", "--title-encoding", "utf8", path("cat.dat"), path("a.txt")},
        {"add", "--bogus", path("cat.dat"), path("a.txt")},
        {"add", path("cat.dat"), path("a.txt"), "--mask"},
        {"add", "--recursive=yes", path("cat.dat"), path("a.txt")},
        {"sort", path("cat.dat")},
        {"sort", "--by", "size", path("cat.dat")},
        {"print"},
        {"print", path("a.dat"), path("b.dat")},
    };
    for (const auto& args : bad) {
        // Joins the arguments into one line to label a failure; the empty command gives an empty
        // label.
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("usage: vellora-cli"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    struct stat info;
    // stat fails only if the catalogue was never created, so this covers all the commands above at
    // once.
    EXPECT_NE(stat(path("cat.dat").c_str(), &info), 0) << "bad usage must write nothing";
}

TEST_F(Cli, HelpListsEveryCommandAndOption)
{
    const Result r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    // The lists of values are searched for as whole strings, so renaming or reordering a value in
    // the help text fails here too.
    for (const char* word : {"add", "sort", "print", "--title-order", "--html-detection", "--title-encoding",
             "--html-always-windows", "--mask", "--recursive", "--sort", "--by", "dos|windows|koi8r|auto",
             "auto|author-first|name-first|smart", "--paths", "--null", "-0"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST_F(Cli, HelpAnywhereAmongTheOptionsShowsTheHelpAndDoesNothingElse)
{
    writeFile(path("a.txt"), "T\r\n\r\nX\r\n");
    const std::string help = run({"--help"}).out;
    // An empty reference text would let commands that print nothing pass the comparisons below.
    ASSERT_NE(help, "");
    // The first line would be a working add without its -h, since a.txt exists. Had it run,
    // cat.dat would be there for the check at the end to find.
    for (const auto& args :
        std::vector<std::vector<std::string>> {{"add", "--mask", "*.txt", path("cat.dat"), path("a.txt"), "-h"},
            {"add", "--bogus", path("cat.dat"), path("a.txt"), "--help"},
            {"sort", "--by", "name", "--help", path("cat.dat")}}) {
        // Labelled by the second word, as two of the three lines begin with add.
        SCOPED_TRACE(args[1]);
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, help);
        EXPECT_EQ(r.err, "");
    }
    struct stat info;
    EXPECT_NE(stat(path("cat.dat").c_str(), &info), 0) << "help must write nothing";
}

// The word after the option is neither taken as its value nor obeyed as a request. The empty
// stdout rules out printed help or version, and the message has to name the option that lacks its
// value.
TEST_F(Cli, ARequestWhereAnOptionsValueIsDueIsBadUsageNamingTheOption)
{
    writeFile(path("a.txt"), "T\r\n\r\nX\r\n");
    for (const auto& [args, option] : std::vector<std::pair<std::vector<std::string>, std::string>> {
             {{"add", "--mask", "--help", path("cat.dat"), path("a.txt")}, "--mask"},
             {{"add", "--title-order", "-h", path("cat.dat"), path("a.txt")}, "--title-order"},
             {{"add", path("cat.dat"), path("a.txt"), "--sort", "--version"}, "--sort"},
             {{"sort", "--by", "--help", path("cat.dat")}, "--by"}}) {
        SCOPED_TRACE(option);
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(option + " needs a value"), std::string::npos) << r.err;
    }
    struct stat info;
    EXPECT_NE(stat(path("cat.dat").c_str(), &info), 0) << "bad usage must write nothing";
}

TEST_F(Cli, VersionShowsTheProjectVersionAndDoesNothingElse)
{
    for (const std::vector<std::string>& args :
        std::vector<std::vector<std::string>> {{"--version"}, {"add", path("cat.dat"), path("a.txt"), "--version"}}) {
        // The number of arguments, 1 or 4, is enough to tell the two lines apart.
        SCOPED_TRACE(args.size());
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 0);
        // VELLORA_VERSION is a string literal set by the build, which the compiler joins with its
        // neighbours, so the expected text follows the project's version.
        EXPECT_EQ(r.out, "vellora-cli " VELLORA_VERSION "\n");
        EXPECT_EQ(r.err, "");
    }
    struct stat info;
    EXPECT_NE(stat(path("cat.dat").c_str(), &info), 0) << "--version must write nothing";
}

// A test run again as nobody from a build that only root can enter (a checkout in /root, or under mktemp -d): the
// program it runs is carried to where nobody can reach it, and runs there.
TEST(CliAsNobody, RunsTheProgramOfABuildOnlyRootCanEnter)
{
    // Carries the program's path from the root run to the run as nobody, and its presence tells
    // the second run that the first has prepared everything.
    constexpr char kVariable[] = "VELLORA_TEST_ROOT_ONLY_CLI";
    if (::geteuid() == 0) {
        // Has to outlive rerunAsNobody(), because the copied program lies inside it.
        const vellora::test::TempDirectory rootOnly; // 0700
        const std::string cli = rootOnly.pathOf("vellora-cli");
        std::filesystem::copy_file(VELLORA_CLI_PATH, cli);
        // If others could reach the directory, the rerun would succeed without any carrying and
        // prove nothing.
        ASSERT_NE(vellora::test::unreachableByOthers(rootOnly.path()), "");
        vellora::test::rerunAsNobody({{kVariable, cli}}, {cli});
        // The checks below are for the run as nobody; root would pass the barrier they depend on.
        return;
    }
    const char* cli = std::getenv(kVariable);
    if (!cli)
        GTEST_SKIP() << "needs root, to make a build directory that only root can enter";
    ASSERT_NE(::access(cli, X_OK), 0) << "nobody must not reach the build itself";
    const vellora::test::TempDirectory dir;
    // Still given the path that access() has just shown to be out of reach, so a successful run
    // means that another copy was started in its place.
    CliProcess process({"--version"}, CliProcess::Output::toFiles(dir.pathOf("out"), dir.pathOf("err")), cli);
    EXPECT_EQ(process.wait(), 0) << readFile(dir.pathOf("err"));
    EXPECT_EQ(readFile(dir.pathOf("out")), "vellora-cli " VELLORA_VERSION "\n");
}

TEST_F(Cli, VersionAfterDoubleDashIsAPath)
{
    // No such file in the working directory, so the path is told of as one that does not exist.
    const Result add = run({"add", path("cat.dat"), "--", "--version"});
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_EQ(add.out, "");
    EXPECT_EQ(add.err, "vellora-cli: --version: No such file or directory\n");
    // The failed add still leaves a name that print accepts, with no books to show.
    const Result print = run({"print", path("cat.dat")});
    EXPECT_EQ(print.exitCode, 0);
    EXPECT_EQ(print.out, "");
}

} // namespace
