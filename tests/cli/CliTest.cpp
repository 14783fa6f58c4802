#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Result
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class Cli : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return m_dir.pathOf(name); }

    // Runs the tool as its own process, stdout and stderr captured, no terminal.
    Result run(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv {VELLORA_CLI_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);

        const std::string outPath = path(".stdout");
        const std::string errPath = path(".stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        Result result;
        const int spawned = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << raw[0];
            return result;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readFile(outPath);
        result.err = readFile(errPath);
        return result;
    }

    vellora::test::TempDirectory m_dir;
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

TEST_F(Cli, AddAppendsToAnExistingCatalogueAndSortsWhenAsked)
{
    writeFile(path("cat.dat"), "zeta\r\n\tbook\r\n");
    writeFile(path("a.txt"), "T\r\n\r\nalpha\r\n");
    const Result add = run({"add", "--sort", "name", path("cat.dat"), path("a.txt")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(readFile(path("cat.dat")), "alpha\r\n\tT\r\nzeta\r\n\tbook\r\n");

    ASSERT_EQ(run({"sort", "--by", "filename", path("cat.dat")}).exitCode, 0);
    EXPECT_EQ(readFile(path("cat.dat")), "alpha\r\n\tT\r\nzeta\r\n\tbook\r\n");
    writeFile(path("cat.dat"), "b\r\nB\r\na\r\n");
    ASSERT_EQ(run({"sort", "--by=filename", path("cat.dat")}).exitCode, 0);
    EXPECT_EQ(readFile(path("cat.dat")), "B\r\na\r\nb\r\n");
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
        EXPECT_EQ(readFile(path("cat.dat")), bad);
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

    const Result r = run({"add", path("cat.dat"), path("a.txt")});
    close(held);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Cannot open file " + path("cat.dat")), std::string::npos) << r.err;
    EXPECT_EQ(readFile(path("cat.dat")), stored);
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
             "--html-always-windows", "--mask", "--recursive", "--sort", "--by"})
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
