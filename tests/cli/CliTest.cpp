#include "CliProcess.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using vellora::test::CliProcess;
using vellora::test::readWholeFile;

struct Result
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class Cli : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return m_dir.pathOf(name); }

    // Runs the tool as its own process, stdout and stderr captured, no terminal.
    Result run(const std::vector<std::string>& arguments) { return finish(start(arguments)); }

    struct Running
    {
        std::unique_ptr<CliProcess> process;
        std::string outPath;
        std::string errPath;
    };

    // Starts the tool without waiting for it; each run has files of its own for what it prints.
    Running start(const std::vector<std::string>& arguments)
    {
        Running running;
        const std::string tag = std::to_string(m_runs++);
        running.outPath = path(".stdout" + tag);
        running.errPath = path(".stderr" + tag);
        running.process
            = std::make_unique<CliProcess>(arguments, CliProcess::Output::toFiles(running.outPath, running.errPath));
        return running;
    }

    // Looks without reaping, so that finish() still gets the exit status.
    static bool stillRunning(const Running& running)
    {
        const pid_t pid = running.process->pid();
        siginfo_t info = {};
        return pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0
            && info.si_pid == 0;
    }

    Result finish(const Running& running)
    {
        Result result;
        if (running.process->pid() < 0)
            return result;
        result.exitCode = running.process->wait();
        result.out = readWholeFile(running.outPath);
        result.err = readWholeFile(running.errPath);
        unlink(running.outPath.c_str());
        unlink(running.errPath.c_str());
        return result;
    }

    vellora::test::TempDirectory m_dir;
    int m_runs = 0;
};

TEST_F(Cli, AddsFilesAndDirectoriesThenPrintsTheTreeInUtf8)
{
    mkdir(path("lib").c_str(), 0755);
    mkdir(path("lib/sub").c_str(), 0755);
    // A DOS (866) name-first book, an author-first dot split, and a two-line block with a volume number.
    writeFile(path("lib/sub/a.txt"), "\x8F\xE3\xE8\xAA\xA8\xAD\r\n\r\n\x8F\xE3\xE8\xAA\xA8\xAD \x80.\x91.\r\n");
    writeFile(path("lib/b.txt"), " Author. Title\r\n");
    writeFile(path("lib/skip.doc"), "Not a text\r\n\r\nNobody\r\n");
    writeFile(path("one.txt"), "Foundation 2\nFoundation and Empire\n\nDaruvo\n");

    const Result add = run({"add", "--recursive", path("cat.dat"), path("lib"), path("one.txt"), path("gone.txt")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(add.err, ""); // no progress when stderr is not a terminal

    const Result print = run({"print", path("cat.dat")});
    ASSERT_EQ(print.exitCode, 0) << print.err;
    EXPECT_EQ(print.out,
        "Пушкин А.С\n"
        "  Пушкин\n"
        "Author\n"
        "  Title\n"
        "Daruvo\n"
        "  Foundation\n"
        "    2 - Foundation and Empire\n"
        "Dead\n"
        "  " + path("gone.txt")
            + "\n");
}

TEST_F(Cli, AddsAPipeInAListedDirectoryAsDeadWithoutBlocking)
{
    mkdir(path("lib").c_str(), 0755);
    ASSERT_EQ(mkfifo(path("lib/pipe.txt").c_str(), 0644), 0);
    const Result add = run({"add", path("cat.dat"), path("lib")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(run({"print", path("cat.dat")}).out, "Dead\n  " + path("lib/pipe.txt") + "\n");
}

TEST_F(Cli, AddUsesTheRecognitionOptionsAndTheMask)
{
    mkdir(path("lib").c_str(), 0755);
    writeFile(path("lib/a.htm"),
        "<html>\r\n<head><title>\xCF\xF3\xF8\xEA\xE8\xED</title></head>\r\n<body>\r\n"
        "<h1>War</h1>\r\n\r\n<p>text</p>\r\n");
    writeFile(path("lib/b.txt"), "Title\r\n\r\nAuthor\r\n");
    const Result add = run({"add", "--mask=*.htm", "--title-encoding", "koi8r", path("cat.dat"), path("lib")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    // HTML is taken as Windows text whatever the title encoding, and only the masked file is added.
    EXPECT_EQ(run({"print", path("cat.dat")}).out, "Пушкин\n  War\n");

    const Result plain
        = run({"add", "--html-detection", "off", "--title-order", "name-first", path("other.dat"), path("lib/a.htm")});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // Read as plain text, name first: three lines of tags form the title block, the heading is the author.
    EXPECT_EQ(run({"print", path("other.dat")}).out.substr(0, 26), "<h1>War</h1>\n  <html>\n    ");
}

TEST_F(Cli, AddGuessesEachFilesCodePageUnderAuto)
{
    mkdir(path("lib").c_str(), 0755);
    // One author in four code pages, and an HTML file in KOI8-R that names its charset.
    writeFile(path("lib/dos.txt"), "\x82\xAE\xA9\xAD\xA0\r\n\r\n\x92\xAE\xAB\xE1\xE2\xAE\xA9\r\n");
    writeFile(path("lib/win.txt"), "\xCC\xE8\xF0\r\n\r\n\xD2\xEE\xEB\xF1\xF2\xEE\xE9\r\n");
    writeFile(path("lib/koi.txt"), "\xEE\xC1\xDE\xC1\xCC\xCF\r\n\r\n\xF4\xCF\xCC\xD3\xD4\xCF\xCA\r\n");
    writeFile(path("lib/utf8.txt"),
        "\xEF\xBB\xBF"
        "Детство\r\n\r\nТолстой\r\n");
    writeFile(path("lib/koi.htm"),
        "<html>\r\n<meta charset=\"koi8-r\">\r\n<title>\xF4\xCF\xCC\xD3\xD4\xCF\xCA</title>\r\n"
        "<h1>\xF7\xCF\xD3\xCB\xD2\xC5\xD3\xC5\xCE\xD8\xC5</h1>\r\n");
    const Result add
        = run({"add", "--title-encoding", "auto", "--mask", "*.*", "--sort", "name", path("cat.dat"), path("lib")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(run({"print", path("cat.dat")}).out, "Толстой\n  Война\n  Воскресенье\n  Детство\n  Мир\n  Начало\n");
}

TEST_F(Cli, AddAppendsToAnExistingCatalogueAndSortsWhenAsked)
{
    writeFile(path("cat.dat"), "zeta\r\n\tbook\r\n");
    writeFile(path("a.txt"), "T\r\n\r\nalpha\r\n");
    const Result add = run({"add", "--sort", "name", path("cat.dat"), path("a.txt")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(readWholeFile(path("cat.dat")), "alpha\r\n\tT\r\nzeta\r\n\tbook\r\n");

    ASSERT_EQ(run({"sort", "--by", "filename", path("cat.dat")}).exitCode, 0);
    EXPECT_EQ(readWholeFile(path("cat.dat")), "alpha\r\n\tT\r\nzeta\r\n\tbook\r\n");
    writeFile(path("cat.dat"), "b\r\nB\r\na\r\n");
    ASSERT_EQ(run({"sort", "--by=filename", path("cat.dat")}).exitCode, 0);
    EXPECT_EQ(readWholeFile(path("cat.dat")), "B\r\na\r\nb\r\n");
}

TEST_F(Cli, LeavesACatalogueThatFailsToLoadUntouched)
{
    const std::string bad = "A\r\n\tB\r\n\t\t\tC\r\nD\r\n"; // C is indented too deep
    writeFile(path("cat.dat"), bad);
    writeFile(path("a.txt"), "T\r\n\r\nX\r\n");

    for (const auto& args : std::vector<std::vector<std::string>> {
             {"add", path("cat.dat"), path("a.txt")}, {"sort", "--by", "name", path("cat.dat")}}) {
        SCOPED_TRACE(args.front());
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(path("cat.dat")), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Invalid item level assignment"), std::string::npos) << r.err;
        EXPECT_EQ(readWholeFile(path("cat.dat")), bad);
    }

    // print shows what loaded, then fails.
    const Result print = run({"print", path("cat.dat")});
    EXPECT_EQ(print.exitCode, 1);
    EXPECT_EQ(print.out, "A\n  B\n");
    EXPECT_NE(print.err.find("Invalid item level assignment"), std::string::npos);
}

TEST_F(Cli, LeavesACatalogueInUseUntouched)
{
    const std::string stored = "A\r\n\tB\r\n";
    writeFile(path("cat.dat"), stored);
    writeFile(path("a.txt"), "T\r\n\r\nX\r\n");
    const int held = open(path("cat.dat").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

    for (const auto& args : std::vector<std::vector<std::string>> {{"add", path("cat.dat"), path("a.txt")},
             {"sort", "--by", "name", path("cat.dat")}, {"print", path("cat.dat")}}) {
        SCOPED_TRACE(args.front());
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "vellora-cli: Cannot open file " + path("cat.dat") + ": another process is using it\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readWholeFile(path("cat.dat")), stored);
    }
    close(held);
}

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
    EXPECT_EQ(readWholeFile(path("cat.dat")), stored);
}

// Two adds on one catalogue: the second, started while the first imports, fails at once as in use, and no
// book is lost whichever way the two meet.
TEST_F(Cli, SecondAddWhileTheFirstRunsIsInUseAndNoBookIsLost)
{
    mkdir(path("lib").c_str(), 0755);
    constexpr int kBooks = 3000;
    for (int i = 0; i < kBooks; ++i)
        writeFile(path("lib/" + std::to_string(i) + ".txt"), "Title " + std::to_string(i) + "\r\n\r\nMany\r\n");
    writeFile(path("one.txt"), "Alone\r\n\r\nSingle\r\n");

    const Running first = start({"add", path("cat.dat"), path("lib")});
    // Until the first add is reading the library, which it only does between its load and its save.
    const auto importing = [&] {
        std::error_code ignored;
        for (const auto& fd :
            std::filesystem::directory_iterator("/proc/" + std::to_string(first.process->pid()) + "/fd", ignored))
            if (std::filesystem::read_symlink(fd.path(), ignored).string().rfind(path("lib"), 0) == 0)
                return true;
        return false;
    };
    while (!importing() && stillRunning(first))
        usleep(100);
    const bool overlapped = stillRunning(first);
    const Result second = run({"add", path("cat.dat"), path("one.txt")});
    const bool stillOverlapped = stillRunning(first);
    const Result firstResult = finish(first);
    ASSERT_EQ(firstResult.exitCode, 0) << firstResult.err;

    const std::string printed = run({"print", path("cat.dat")}).out;
    EXPECT_NE(printed.find("Title " + std::to_string(kBooks - 1)), std::string::npos);
    EXPECT_EQ(printed.find("Single") != std::string::npos, second.exitCode == 0) << second.err;
    if (overlapped && stillOverlapped) {
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_NE(second.err.find("another process is using it"), std::string::npos) << second.err;
    } else {
        std::cout << "the first add was not running throughout the second; the in-use check did not apply\n";
    }
}

struct SpecialFile
{
    const char* name;
    std::function<bool(const std::string&)> make;
};

TEST_F(Cli, RefusesACatalogueThatIsNotARegularFileWithoutWaitingOrReplacingIt)
{
    writeFile(path("a.txt"), "T\r\n\r\nX\r\n");
    const SpecialFile specials[] = {
        {"fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }},
        {"device", [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
    };
    for (const SpecialFile& special : specials) {
        SCOPED_TRACE(special.name);
        const std::string catalogue = path(special.name);
        if (!special.make(catalogue)) {
            std::cout << "cannot make a " << special.name << " here; not tried\n";
            continue;
        }
        for (const auto& args : std::vector<std::vector<std::string>> {
                 {"add", catalogue, path("a.txt")}, {"sort", "--by", "name", catalogue}, {"print", catalogue}}) {
            SCOPED_TRACE(args.front());
            const Result r = run(args);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, "vellora-cli: Cannot open file " + catalogue + ": not a regular file\n");
        }
        struct stat info;
        ASSERT_EQ(lstat(catalogue.c_str(), &info), 0);
        EXPECT_FALSE(S_ISREG(info.st_mode));
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_LE(names.size(), 3u) << "a temporary file was left"; // a.txt and the specials
}

TEST_F(Cli, DanglingLinkCatalogueIsMadeWhereItPoints)
{
    writeFile(path("a.txt"), "T\r\n\r\nX\r\n");
    mkdir(path("real").c_str(), 0755);
    ASSERT_EQ(symlink("real/cat.dat", path("cat.dat").c_str()), 0);
    const Result add = run({"add", path("cat.dat"), path("a.txt")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(readWholeFile(path("real/cat.dat")), "X\r\n\tT\r\n");
    struct stat info;
    ASSERT_EQ(lstat(path("cat.dat").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(Cli, NeverWritesACatalogueWithDataAfterANul)
{
    const std::string stored("A\r\n\tB\0x\r\n\tC\r\n", 13);
    writeFile(path("cat.dat"), stored);
    writeFile(path("a.txt"), "T\r\n\r\nX\r\n");
    for (const auto& args : std::vector<std::vector<std::string>> {
             {"add", path("cat.dat"), path("a.txt")}, {"sort", "--by", "name", path("cat.dat")}}) {
        SCOPED_TRACE(args.front());
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "vellora-cli: " + path("cat.dat") + ": Invalid stream format\n");
        EXPECT_EQ(readWholeFile(path("cat.dat")), stored);
    }
    const Result print = run({"print", path("cat.dat")});
    EXPECT_EQ(print.exitCode, 1);
    EXPECT_EQ(print.out, "A\n  B\n");
}

TEST_F(Cli, ReportsAFailedSave)
{
    writeFile(path("a.txt"), "T\r\n\r\nX\r\n");
    writeFile(path("plain"), "a file, not a directory");
    const std::string target = path("plain/cat.dat");
    const Result r = run({"add", target, path("a.txt")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Cannot create file " + target), std::string::npos) << r.err;
}

TEST_F(Cli, ReportsMissingCataloguesForSortAndPrint)
{
    for (const auto& args : std::vector<std::vector<std::string>> {
             {"sort", "--by", "name", path("none.dat")}, {"print", path("none.dat")}}) {
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("Cannot open file " + path("none.dat")), std::string::npos) << r.err;
    }
    struct stat info;
    EXPECT_NE(stat(path("none.dat").c_str(), &info), 0);
}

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
    EXPECT_NE(stat(path("cat.dat").c_str(), &info), 0) << "bad usage must write nothing";
}

TEST_F(Cli, HelpListsEveryCommandAndOption)
{
    const Result r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* word : {"add", "sort", "print", "--title-order", "--html-detection", "--title-encoding",
             "--html-always-windows", "--mask", "--recursive", "--sort", "--by", "dos|windows|koi8r|auto"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST_F(Cli, VersionShowsTheProjectVersionAndDoesNothingElse)
{
    for (const std::vector<std::string>& args :
        std::vector<std::vector<std::string>> {{"--version"}, {"add", path("cat.dat"), path("a.txt"), "--version"}}) {
        SCOPED_TRACE(args.size());
        const Result r = run(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "vellora-cli " VELLORA_VERSION "\n");
        EXPECT_EQ(r.err, "");
    }
    struct stat info;
    EXPECT_NE(stat(path("cat.dat").c_str(), &info), 0) << "--version must write nothing";
}

TEST_F(Cli, VersionAfterDoubleDashIsAPath)
{
    // No such file in the working directory, so the book becomes a "Dead" entry that names it.
    const Result add = run({"add", path("cat.dat"), "--", "--version"});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(add.out, "");
    const Result print = run({"print", path("cat.dat")});
    EXPECT_EQ(print.out, "Dead\n  --version\n");
}

} // namespace
