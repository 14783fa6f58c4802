// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Commands.h"
#include "CliProcess.h"
#include "FileContents.h"
#include "TempDirectory.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The commands run in the test's own process, as the program runs them once its command line is read.

namespace {

using vellora::test::readFile;
using vellora::test::writeFile;

// Drives the add, sort and print commands inside the test process and checks exit codes, both
// output streams and the files left behind. A test builds its inputs in a temporary directory and
// hands an argument list to run, which parses it, executes it against string streams and packs the
// outcome in a Result. Nothing but the disk links one command to the next, so what add or sort
// stored is checked by a later print or by reading the catalogue's bytes. Several tests feed in
// damaged or odd catalogues and require that a failing command leaves them exactly as they were.
struct Result
{
    // Stays -1 when a usage error is thrown, so a test that expects 0 or 1 fails on the code too.
    int exitCode = -1;
    std::string out;
    std::string err;
};

class CliCommands : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return m_dir.pathOf(name); }

    // Every command line here is a good one: bad usage is the program's, tested as a process.
    static Result run(const std::vector<std::string>& arguments)
    {
        std::ostringstream out;
        std::ostringstream err;
        Result result;
        // Only a usage error is turned into a test failure here; another exception passes through
        // to the test framework.
        try {
            result.exitCode
                = vellora::cli::runCommand(vellora::cli::parseCommandLine(arguments), {.out = out, .err = err});
        } catch (const vellora::cli::UsageError& e) {
            ADD_FAILURE() << "bad usage: " << e.message;
        }
        // Taken after the try block, so whatever was written before a usage error still reaches
        // the Result.
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // The framework builds a new fixture object for each test, so no catalogue is carried over
    // from one test to another.
    vellora::test::TempDirectory m_dir;
};

struct SpecialFile
{
    const char* name;
    // Gives false when this system does not let the file be made; the test then passes over it
    // instead of failing.
    std::function<bool(const std::string&)> make;
};

// Opening a pipe for reading normally waits for a writer, and none comes here, so an add that
// opened it that way would hang instead of failing.
TEST_F(CliCommands, AddsAPipeInAListedDirectoryAsDeadWithoutBlocking)
{
    // The result is not checked here, but mkfifo below fails if the directory is missing.
    mkdir(path("lib").c_str(), 0755);
    ASSERT_EQ(mkfifo(path("lib/pipe.txt").c_str(), 0644), 0);
    const Result add = run({"add", path("cat.dat"), path("lib")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(run({"print", path("cat.dat")}).out, "Dead\n  " + path("lib/pipe.txt") + "\n");
}

struct CommandLinePathCase
{
    // Used for the trace that tells which case failed.
    const char* name;
    // Makes what the path is to name, if anything, in dir, and gives the path.
    std::function<std::string(const vellora::test::TempDirectory& dir)> make;
    // Written to standard error for a path that does not exist; empty for one that is added.
    std::string reason;
    // What the catalogue shows for it between the two books around it.
    std::string entry;
};

// Each case puts one odd path between two good books. This shows both that the book before it is
// kept and that the one after it is still reached.
TEST_F(CliCommands, APathOnTheCommandLineThatDoesNotExistIsAnErrorAndTheOthersAreAdded)
{
    using Dir = vellora::test::TempDirectory;
    const std::vector<CommandLinePathCase> cases = {
        {"MissingFile", [](const Dir& dir) { return dir.pathOf("gone.txt"); }, "No such file or directory", ""},
        {"MissingDirectoryOnTheWay", [](const Dir& dir) { return dir.pathOf("nowhere/book.txt"); },
            "No such file or directory", ""},
        {"UnderARegularFile", [](const Dir& dir) { return dir.write("plain.txt", "not a directory") + "/book.txt"; },
            "Not a directory", ""},
        {"DanglingLink",
            [](const Dir& dir) {
                const std::string link = dir.pathOf("dangling.txt");
                // The target is never made: the link itself exists, but following it ends in the
                // same error as a missing file.
                EXPECT_EQ(::symlink(dir.pathOf("gone.txt").c_str(), link.c_str()), 0);
                return link;
            },
            "No such file or directory", ""},
        {"EmptyPath", [](const Dir&) { return std::string(); }, "No such file or directory", ""},
        // A path that exists but cannot be opened as a book is one, "Dead", as ever.
        {"NamedPipe",
            [](const Dir& dir) {
                const std::string pipe = dir.pathOf("pipe.txt");
                EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
                return pipe;
            },
            "", "Dead\n  {path}\n"},
        // So is a file that a walk finds, dangling link or not.
        {"DanglingLinkFoundByAWalk",
            [](const Dir& dir) {
                const std::string lib = dir.pathOf("lib");
                EXPECT_EQ(::mkdir(lib.c_str(), 0755), 0);
                // The command line names lib, which exists, so the broken link is met by the walk
                // and becomes an entry instead of an error.
                EXPECT_EQ(::symlink(dir.pathOf("gone.txt").c_str(), (lib + "/lost.txt").c_str()), 0);
                return lib;
            },
            "", "Dead\n  {path}/lost.txt\n"},
    };
    for (const CommandLinePathCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory for each case, not the fixture's, so cat.dat does not exist yet and add
        // cannot append to the books of the case before.
        vellora::test::TempDirectory dir;
        const std::string first = dir.write("first.txt", "First\r\n\r\nAuthor One\r\n");
        const std::string second = dir.write("second.txt", "Second\r\n\r\nAuthor Two\r\n");
        const std::string named = c.make(dir);
        const std::string catalogue = dir.pathOf("cat.dat");

        // The "--" in the middle is not taken as a path: the checks below allow no error and no
        // entry for it.
        const Result add = run({"add", catalogue, first, "--", named, second});
        // A copy, because the cases are const and the placeholder can be filled in only once make
        // has given the path.
        std::string entry = c.entry;
        // The placeholder is six characters long. In the walk case it becomes the directory and
        // the rest stays, so "{path}/lost.txt" turns into the full path of the link. An empty
        // entry has no placeholder and is left alone.
        if (const std::size_t at = entry.find("{path}"); at != std::string::npos)
            entry.replace(at, 6, named);
        if (c.reason.empty()) {
            EXPECT_EQ(add.exitCode, 0);
            EXPECT_EQ(add.err, "");
        } else {
            // The exit code reports the bad path even though the other books were saved, as the
            // print below confirms.
            EXPECT_EQ(add.exitCode, 1);
            // For the empty path nothing stands between the two colons: "vellora-cli: : No such
            // file or directory".
            EXPECT_EQ(add.err, "vellora-cli: " + named + ": " + c.reason + "\n");
        }
        EXPECT_EQ(run({"print", catalogue}).out, "Author One\n  First\n" + entry + "Author Two\n  Second\n")
            << "the other paths are added and saved";
    }
}

TEST_F(CliCommands, AddUsesTheRecognitionOptionsAndTheMask)
{
    mkdir(path("lib").c_str(), 0755);
    // The six title bytes are Windows-1251 for the author expected below. Under KOI8-R they would
    // be other letters (0xCF is П in the first and о in the second), so a title encoding wrongly
    // applied to HTML would show.
    writeFile(path("lib/a.htm"),
        "<html>\r\n<head><title>\xCF\xF3\xF8\xEA\xE8\xED</title></head>\r\n<body>\r\n"
        "<h1>War</h1>\r\n\r\n<p>text</p>\r\n");
    writeFile(path("lib/b.txt"), "Title\r\n\r\nAuthor\r\n");
    // Both spellings of an option with a value are used, "--mask=..." and "--title-encoding
    // koi8r".
    const Result add = run({"add", "--mask=*.htm", "--title-encoding", "koi8r", path("cat.dat"), path("lib")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    // HTML is taken as Windows text whatever the title encoding, and only the masked file is added.
    EXPECT_EQ(run({"print", path("cat.dat")}).out, "Пушкин\n  War\n");

    // A catalogue of its own, so the entry from the first add does not mix with this one.
    const Result plain
        = run({"add", "--html-detection", "off", "--title-order", "name-first", path("other.dat"), path("lib/a.htm")});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // Read as plain text, name first: three lines of tags form the title block, the heading is the author.
    EXPECT_EQ(run({"print", path("other.dat")}).out.substr(0, 26), "<h1>War</h1>\n  <html>\n    ");
}

TEST_F(CliCommands, AddAppendsToAnExistingCatalogueAndSortsWhenAsked)
{
    writeFile(path("cat.dat"), "zeta\r\n\tbook\r\n");
    writeFile(path("a.txt"), "T\r\n\r\nalpha\r\n");
    const Result add = run({"add", "--sort", "name", path("cat.dat"), path("a.txt")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    // In the file a book is indented by one tab and lines end in CR LF. The new author was
    // appended after zeta, so only the sort can have put alpha first.
    EXPECT_EQ(readFile(path("cat.dat")), "alpha\r\n\tT\r\nzeta\r\n\tbook\r\n");

    // The catalogue is in order already, so this sort must write back the same bytes.
    ASSERT_EQ(run({"sort", "--by", "filename", path("cat.dat")}).exitCode, 0);
    EXPECT_EQ(readFile(path("cat.dat")), "alpha\r\n\tT\r\nzeta\r\n\tbook\r\n");
    writeFile(path("cat.dat"), "b\r\nB\r\na\r\n");
    ASSERT_EQ(run({"sort", "--by=filename", path("cat.dat")}).exitCode, 0);
    // The order is by byte value: B (0x42) comes before a (0x61), which comes before b (0x62).
    EXPECT_EQ(readFile(path("cat.dat")), "B\r\na\r\nb\r\n");
}

TEST_F(CliCommands, LeavesACatalogueThatFailsToLoadUntouched)
{
    // B stands at level 1 and C at level 3, so a level is skipped. D follows the fault: a command
    // that saved the part it had loaded would lose it.
    const std::string bad = "A\r\n\tB\r\n\t\t\tC\r\nD\r\n"; // C is indented too deep
    writeFile(path("cat.dat"), bad);
    writeFile(path("a.txt"), "T\r\n\r\nX\r\n");

    // These are the two commands that write a catalogue, so both have to give up before saving.
    for (const auto& args : std::vector<std::vector<std::string>> {
             {"add", path("cat.dat"), path("a.txt")}, {"sort", "--by", "name", path("cat.dat")}}) {
        SCOPED_TRACE(args.front());
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(path("cat.dat")), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Invalid item level assignment"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(path("cat.dat")), bad);
    }

    // print shows what loaded, then fails.
    const Result print = run({"print", path("cat.dat")});
    EXPECT_EQ(print.exitCode, 1);
    // A and B precede the faulty line and are shown; D comes after it and is not.
    EXPECT_EQ(print.out, "A\n  B\n");
    EXPECT_NE(print.err.find("Invalid item level assignment"), std::string::npos);
}

TEST_F(CliCommands, RefusesACatalogueThatIsNotARegularFileWithoutWaitingOrReplacingIt)
{
    writeFile(path("a.txt"), "T\r\n\r\nX\r\n");
    const SpecialFile specials[] = {
        {"fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }},
        {"device", [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
    };
    // The names that may be in the directory at the end; each special file that could be made is
    // added to it.
    std::set<std::string> made {"a.txt"};
    for (const SpecialFile& special : specials) {
        SCOPED_TRACE(special.name);
        const std::string catalogue = path(special.name);
        // Making a device node usually needs privileges. The loop goes on to the next kind, where
        // skipping the whole test would drop the pipe checks as well.
        if (!special.make(catalogue)) {
            std::cout << "cannot make a " << special.name << " here; not tried\n";
            continue;
        }
        made.insert(special.name);
        for (const auto& args : std::vector<std::vector<std::string>> {
                 {"add", catalogue, path("a.txt")}, {"sort", "--by", "name", catalogue}, {"print", catalogue}}) {
            SCOPED_TRACE(args.front());
            const Result r = run(args);
            EXPECT_EQ(r.exitCode, 1);
            // The whole message is compared, so nothing else may be written to standard error, and
            // print has to refuse in the same words as add and sort.
            EXPECT_EQ(r.err, "vellora-cli: Cannot open file " + catalogue + ": not a regular file\n");
        }
        struct stat info;
        // A save that renamed a new file over the catalogue would have left a regular file under
        // this name.
        ASSERT_EQ(lstat(catalogue.c_str(), &info), 0);
        EXPECT_FALSE(S_ISREG(info.st_mode));
    }
    // The iterator leaves out only "." and "..", so a leftover with a hidden name would be found
    // too.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, made) << "a temporary file was left";
}

TEST_F(CliCommands, DanglingLinkCatalogueIsMadeWhereItPoints)
{
    writeFile(path("a.txt"), "T\r\n\r\nX\r\n");
    mkdir(path("real").c_str(), 0755);
    // The target is relative and is resolved from the directory that holds the link, not from the
    // current directory of the process.
    ASSERT_EQ(symlink("real/cat.dat", path("cat.dat").c_str()), 0);
    const Result add = run({"add", path("cat.dat"), path("a.txt")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(readFile(path("real/cat.dat")), "X\r\n\tT\r\n");
    struct stat info;
    // lstat looks at the link itself, where stat would follow it. The save has to go through the
    // link and not replace it.
    ASSERT_EQ(lstat(path("cat.dat").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(CliCommands, NeverWritesACatalogueWithDataAfterANul)
{
    // The length is given because a string built from the literal alone would end at the zero
    // byte, after 5 of the 13 bytes. The escape is just \0; the x after it is an ordinary letter.
    const std::string stored("A\r\n\tB\0x\r\n\tC\r\n", 13);
    writeFile(path("cat.dat"), stored);
    writeFile(path("a.txt"), "T\r\n\r\nX\r\n");
    for (const auto& args : std::vector<std::vector<std::string>> {
             {"add", path("cat.dat"), path("a.txt")}, {"sort", "--by", "name", path("cat.dat")}}) {
        SCOPED_TRACE(args.front());
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "vellora-cli: " + path("cat.dat") + ": Invalid stream format\n");
        EXPECT_EQ(readFile(path("cat.dat")), stored);
    }
    const Result print = run({"print", path("cat.dat")});
    EXPECT_EQ(print.exitCode, 1);
    // B is shown up to its zero byte, and C, which comes after it, does not appear.
    EXPECT_EQ(print.out, "A\n  B\n");
}

TEST_F(CliCommands, ReportsAFailedSave)
{
    writeFile(path("a.txt"), "T\r\n\r\nX\r\n");
    writeFile(path("plain"), "a file, not a directory");
    // The path leads through a regular file, so nothing can be created there. The error expected
    // is the one for creating the file, not for opening it.
    const std::string target = path("plain/cat.dat");
    const Result r = run({"add", target, path("a.txt")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Cannot create file " + target), std::string::npos) << r.err;
}

TEST_F(CliCommands, ReportsMissingCataloguesForSortAndPrint)
{
    for (const auto& args : std::vector<std::vector<std::string>> {
             {"sort", "--by", "name", path("none.dat")}, {"print", path("none.dat")}}) {
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("Cannot open file " + path("none.dat")), std::string::npos) << r.err;
    }
    // A sort that fails must not leave a new catalogue behind; add, in contrast, does make a
    // missing one.
    struct stat info;
    EXPECT_NE(stat(path("none.dat").c_str(), &info), 0);
}

TEST_F(CliCommands, AddsAHugeFileWithoutLineEndsAndGoesOnWithTheNextPath)
{
    // Ten gigabytes of holes after a title: the import neither runs out of memory nor stops there.
    const int fd = ::open(path("huge.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "War", 3), 3);
    // Extends the file to 10,737,418,240 bytes without writing them. The ll suffix matters, since
    // the shift would overflow an int.
    ASSERT_EQ(::ftruncate(fd, 10ll << 30), 0);
    ::close(fd);
    writeFile(path("next.txt"), "Title\r\n\r\nAuthor\r\n");

    const Result add = run({"add", path("cat.dat"), path("huge.txt"), path("next.txt")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    // The zero bytes after "War" are kept up to the bound on a line; a save ends a text at its first zero byte.
    EXPECT_EQ(run({"print", path("cat.dat")}).out, "Unknown\n  War\nAuthor\n  Title\n");
}

} // namespace
