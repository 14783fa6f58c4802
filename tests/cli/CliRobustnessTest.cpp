#include "CliProcess.h"
#include "FileContents.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using vellora::test::CliProcess;
using vellora::test::readFile;
using vellora::test::Terminal;
using vellora::test::writeFile;

namespace {

struct Result
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

bool exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> entriesOf(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t lineCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class CliRobustness : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return m_dir.pathOf(name); }

    Result run(const std::vector<std::string>& arguments, const std::string& workingDirectory = {})
    {
        CliProcess::Output output = CliProcess::Output::toFiles(path(".stdout"), path(".stderr"));
        output.workingDirectory = workingDirectory;
        CliProcess process(arguments, output);
        Result result;
        result.exitCode = process.wait();
        result.out = readFile(path(".stdout"));
        result.err = readFile(path(".stderr"));
        return result;
    }

    vellora::test::TempDirectory m_dir;
};

TEST_F(CliRobustness, SingleDashArgumentsAreOptionsAndPathsLikeThemComeAfterTheDoubleDash)
{
    const std::string book = "T\r\n\r\nAuthor\r\n";
    writeFile(path("a.txt"), book);
    writeFile(path("-a.txt"), book);
    const std::vector<std::vector<std::string>> unknown = {
        {"add", "-x", "cat.dat", "a.txt"},
        {"add", "-r", "cat.dat", "a.txt"},
        {"add", "cat.dat", "-a.txt"},
        {"add", "-cat.dat", "a.txt"},
        {"sort", "-r", "--by", "name", "cat.dat"},
        {"print", "-x"},
    };
    for (const auto& args : unknown) {
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        const Result r = run(args, m_dir.path());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("unknown option -"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: vellora-cli"), std::string::npos) << r.err;
    }
    EXPECT_EQ(entriesOf(m_dir.path()), (std::vector<std::string> {"-a.txt", ".stderr", ".stdout", "a.txt"}))
        << "bad usage writes nothing";

    const Result add = run({"add", "--", "-cat.dat", "-a.txt", "--help", "-h"}, m_dir.path());
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(add.out, "") << "no help after --";
    EXPECT_EQ(run({"print", "--", "-cat.dat"}, m_dir.path()).out, "Author\n  T\nDead\n  --help\n  -h\n");

    const Result print = run({"print", "--", "--help"}, m_dir.path());
    EXPECT_EQ(print.exitCode, 1);
    EXPECT_EQ(print.out, "");
    EXPECT_NE(print.err.find("Cannot open file --help"), std::string::npos) << print.err;

    // Before "--" help is still help, wherever it stands, and "-" alone stays a path.
    EXPECT_EQ(run({"add", "cat.dat", "-h"}, m_dir.path()).exitCode, 0);
    const Result dash = run({"add", "cat.dat", "-"}, m_dir.path());
    EXPECT_EQ(dash.exitCode, 0) << dash.err;
    EXPECT_EQ(run({"print", "cat.dat"}, m_dir.path()).out, "Dead\n  -\n");
}

TEST_F(CliRobustness, PrintEscapesControlCharactersOnATerminalAndWritesExactBytesElsewhere)
{
    // A head with a window-title sequence, a screen clear, a bell, DEL, the C1 byte and a backslash.
    writeFile(path("cat.dat"),
        "Evil\x1B]0;owned\x07\x1B[2J\r\n"
        "\tTab\there \\ back\x7F\x98\x01\r\n"
        "\t\xCF\xF3\xF8\xEA\xE8\xED\r\n");

    const Result piped = run({"print", path("cat.dat")});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out,
        "Evil\x1B]0;owned\x07\x1B[2J\n"
        "  Tab\there \\ back\x7F\xC2\x98\x01\n"
        "  Пушкин\n");

    Terminal terminal;
    CliProcess::Output output;
    output.outFd = terminal.slave();
    output.errPath = path(".stderr");
    CliProcess process({"print", path("cat.dat")}, output);
    terminal.closeSlave();
    const std::string shown = terminal.readAll();
    EXPECT_EQ(process.wait(), 0) << readFile(path(".stderr"));
    EXPECT_EQ(shown,
        "Evil\\033]0;owned\\007\\033[2J\n"
        "  Tab\\011here \\\\ back\\177\\230\\001\n"
        "  Пушкин\n");
}

TEST_F(CliRobustness, AddsAHugeFileWithoutLineEndsAndGoesOnWithTheNextPath)
{
    // Ten gigabytes of holes after a title: the import neither runs out of memory nor stops there.
    const int fd = ::open(path("huge.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "War", 3), 3);
    ASSERT_EQ(::ftruncate(fd, 10ll << 30), 0);
    ::close(fd);
    writeFile(path("next.txt"), "Title\r\n\r\nAuthor\r\n");

    const Result add = run({"add", path("cat.dat"), path("huge.txt"), path("next.txt")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    // The zero bytes after "War" are kept up to the bound on a line; a save ends a text at its first zero byte.
    EXPECT_EQ(run({"print", path("cat.dat")}).out, "Unknown\n  War\nAuthor\n  Title\n");
}

// A library of distinct authors, one book each, so that the catalogue's lines follow the import order.
class CliSignals : public CliRobustness
{
protected:
    static constexpr int kBooks = 40000;

    void makeLibrary()
    {
        mkdir(path("lib").c_str(), 0755);
        for (int i = 0; i < kBooks; ++i) {
            char name[32];
            char text[64];
            std::snprintf(name, sizeof name, "/b%05d.txt", i);
            const int length = std::snprintf(text, sizeof text, "Title %d\r\n\r\nAuthor %05d\r\n", i, i);
            const int fd = ::open((path("lib") + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, text, static_cast<std::size_t>(length)), length);
            ::close(fd);
        }
    }

    // Waits until the process has its handlers for the three signals in place, so that a signal sent now asks
    // it to stop rather than ends it.
    static bool awaitSignalHandlers(pid_t pid)
    {
        const unsigned long long wanted = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
            if (!status)
                return false;
            char line[256];
            unsigned long long caught = 0;
            while (std::fgets(line, sizeof line, status))
                if (std::sscanf(line, "SigCgt: %llx", &caught) == 1)
                    break;
            std::fclose(status);
            if ((caught & wanted) == wanted)
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }

    // Bytes the process has read so far, from every one of its threads.
    static long long bytesReadBy(pid_t pid)
    {
        std::FILE* io = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
        if (!io)
            return -1;
        long long value = -1;
        char key[64];
        long long number = 0;
        while (std::fscanf(io, "%63s %lld", key, &number) == 2) {
            if (std::string(key) == "rchar:") {
                value = number;
                break;
            }
        }
        std::fclose(io);
        return value;
    }
};

TEST_F(CliSignals, ASignalDuringAnImportStopsItAfterTheCurrentFileAndSavesWhatWasAdded)
{
    makeLibrary();
    // The whole import, for comparison; on a terminal its progress line counts files per second.
    Terminal terminal;
    CliProcess::Output output;
    output.outPath = path(".stdout");
    output.errFd = terminal.slave();
    CliProcess whole({"add", path("whole.dat"), path("lib")}, output);
    terminal.closeSlave();
    const std::string progress = terminal.readAll();
    ASSERT_EQ(whole.wait(), 0) << progress;
    EXPECT_NE(progress.find(" files/s"), std::string::npos) << progress;
    const std::string all = readFile(path("whole.dat"));
    ASSERT_EQ(lineCount(all), 2u * kBooks);

    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string name = number == SIGINT ? "SIGINT" : number == SIGTERM ? "SIGTERM" : "SIGHUP";
        SCOPED_TRACE(name);
        const std::string dir = path(name);
        mkdir(dir.c_str(), 0755);
        CliProcess add(
            {"add", dir + "/cat.dat", path("lib")}, CliProcess::Output::toFiles(path(".stdout"), path(".stderr")));
        ASSERT_TRUE(awaitSignalHandlers(add.pid()));
        // Once a tenth of the library has been read the import is well under way, and far from its end.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        long long read = 0;
        while ((read = bytesReadBy(add.pid())) >= 0 && read < static_cast<long long>(all.size()) / 10
            && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_TRUE(add.signal(number));
        EXPECT_EQ(add.wait(), 1);

        const std::string err = readFile(path(".stderr"));
        EXPECT_EQ(err, "vellora-cli: stopped by " + name + "; what was done is saved in " + dir + "/cat.dat\n");
        const std::string part = readFile(dir + "/cat.dat");
        // The books added before the stop, each once and in order: the start of the whole import's catalogue.
        EXPECT_GT(part.size(), 0u);
        EXPECT_LT(part.size(), all.size());
        EXPECT_EQ(all.compare(0, part.size(), part), 0);
        EXPECT_EQ(lineCount(part) % 2, 0u) << "whole books only";
        EXPECT_EQ(entriesOf(dir), (std::vector<std::string> {"cat.dat", "cat.dat.paths"}))
            << "the catalogue and its books' paths, no temporary file";
    }
}

// A catalogue large enough that its save takes a while: each author with one book, in reverse order.
std::string largeCatalogue()
{
    std::string text;
    char line[48];
    for (int i = 400000; i > 0; --i) {
        const int length = std::snprintf(line, sizeof line, "Author %06d\r\n\tBook of %06d\r\n", i, i);
        text.append(line, static_cast<std::size_t>(length));
    }
    return text;
}

// Waits for the first file made in dir after the watch was set, and returns its name.
std::string awaitNewFile(int watch, int timeoutMs)
{
    pollfd ready {watch, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) != 1)
        return {};
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    if (n < static_cast<ssize_t>(sizeof(inotify_event)))
        return {};
    const auto* event = reinterpret_cast<const inotify_event*>(buffer);
    return event->len ? std::string(event->name) : std::string();
}

TEST_F(CliSignals, ASignalDuringASaveWaitsUntilTheSaveHasEnded)
{
    const std::string stored = largeCatalogue();
    writeFile(path("sorted.dat"), stored);
    ASSERT_EQ(run({"sort", "--by", "filename", path("sorted.dat")}).exitCode, 0);
    const std::string sorted = readFile(path("sorted.dat"));
    ASSERT_NE(sorted, stored);
    writeFile(path("book.txt"), "New Title\r\n\r\nNew Author\r\n");

    struct Case
    {
        int number;
        const char* name;
        std::vector<std::string> command; // the catalogue's path follows
        std::string expected;
    };
    const std::vector<Case> cases = {
        {SIGINT, "SIGINT", {"sort", "--by", "filename"}, sorted},
        {SIGTERM, "SIGTERM", {"sort", "--by", "filename"}, sorted},
        {SIGHUP, "SIGHUP", {"sort", "--by", "filename"}, sorted},
        {SIGINT, "SIGINT", {"add"}, stored + "New Author\r\n\tNew Title\r\n"},
        {SIGTERM, "SIGTERM", {"add"}, stored + "New Author\r\n\tNew Title\r\n"},
        {SIGHUP, "SIGHUP", {"add"}, stored + "New Author\r\n\tNew Title\r\n"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.front() + " " + c.name);
        // A save that wins the race (its rename before the signal) shows nothing of the hold: then try again.
        bool duringSave = false;
        for (int attempt = 0; attempt < 5 && !duringSave; ++attempt) {
            const std::string dir = path("save" + std::to_string(++round));
            mkdir(dir.c_str(), 0755);
            const std::string catalogue = dir + "/cat.dat";
            writeFile(catalogue, stored);

            const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
            std::vector<std::string> arguments = c.command;
            arguments.push_back(catalogue);
            if (c.command.front() == "add")
                arguments.push_back(path("book.txt"));
            CliProcess process(arguments, CliProcess::Output::toFiles(path(".stdout"), path(".stderr")));
            ASSERT_TRUE(awaitSignalHandlers(process.pid()));
            // The save has begun when its temporary file appears beside the catalogue.
            const std::string temporary = awaitNewFile(watch, 60000);
            ::close(watch);
            ASSERT_FALSE(temporary.empty()) << readFile(path(".stderr"));
            ASSERT_TRUE(process.signal(c.number));
            duringSave = exists(dir + "/" + temporary);
            const int exitCode = process.wait();

            EXPECT_TRUE(readFile(catalogue) == c.expected) << "the save ran to its end, once";
            // A book added has its path, which goes into a paths file beside the catalogue.
            const std::vector<std::string> files = c.command.front() == "add"
                ? std::vector<std::string> {"cat.dat", "cat.dat.paths"}
                : std::vector<std::string> {"cat.dat"};
            EXPECT_EQ(entriesOf(dir), files) << "no temporary file is left";
            if (duringSave) {
                EXPECT_EQ(exitCode, 1);
                EXPECT_EQ(readFile(path(".stderr")),
                    std::string("vellora-cli: stopped by ") + c.name + "; what was done is saved in " + catalogue
                        + "\n");
            }
        }
        EXPECT_TRUE(duringSave) << "every save ended before its signal was sent; make the catalogue larger";
    }
}

TEST_F(CliSignals, ASignalBeforeAnythingWasAddedWritesNothing)
{
    // The stop comes while the catalogue is read: nothing is added, and a missing catalogue stays missing.
    const std::string stored = largeCatalogue();
    writeFile(path("cat.dat"), stored);
    writeFile(path("book.txt"), "T\r\n\r\nA\r\n");
    CliProcess add(
        {"add", path("cat.dat"), path("book.txt")}, CliProcess::Output::toFiles(path(".stdout"), path(".stderr")));
    ASSERT_TRUE(awaitSignalHandlers(add.pid()));
    ASSERT_TRUE(add.signal(SIGTERM));
    EXPECT_EQ(add.wait(), 1);
    const std::string err = readFile(path(".stderr"));
    // The load may already be over when the signal lands; then the one book is added and saved.
    if (err.find("nothing was written") != std::string::npos) {
        EXPECT_EQ(err, "vellora-cli: stopped by SIGTERM; nothing was written to " + path("cat.dat") + "\n");
        EXPECT_TRUE(readFile(path("cat.dat")) == stored);
    } else {
        EXPECT_EQ(err, "vellora-cli: stopped by SIGTERM; what was done is saved in " + path("cat.dat") + "\n");
        EXPECT_TRUE(readFile(path("cat.dat")) == stored + "A\r\n\tT\r\n");
    }
}

} // namespace
