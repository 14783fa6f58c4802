// SPDX-License-Identifier: GPL-3.0-or-later

#include "CliProcess.h"
#include "DescriptorLimit.h"
#include "FileContents.h"
#include "HeldCli.h"
#include "TempDirectory.h"
#include "cli/Progress.h"
#include "import/BookImport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using vellora::ImportHooks;
using vellora::test::CliProcess;
using vellora::test::HeldCli;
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
        return run(arguments, output);
    }

    // What the tool (or program) wrote is read back from the files of output that are this test's own.
    Result run(const std::vector<std::string>& arguments, const CliProcess::Output& output,
        const char* program = VELLORA_CLI_PATH)
    {
        CliProcess process(arguments, output, program);
        Result result;
        result.exitCode = process.wait();
        if (!output.closeOut && output.outPath == path(".stdout"))
            result.out = readFile(output.outPath);
        if (output.errPath == path(".stderr"))
            result.err = readFile(output.errPath);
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
    EXPECT_EQ(add.exitCode, 1) << "no such files as --help and -h";
    EXPECT_EQ(add.out, "") << "no help after --";
    EXPECT_EQ(add.err,
        "vellora-cli: --help: No such file or directory\n"
        "vellora-cli: -h: No such file or directory\n");
    EXPECT_EQ(run({"print", "--", "-cat.dat"}, m_dir.path()).out, "Author\n  T\n");

    const Result print = run({"print", "--", "--help"}, m_dir.path());
    EXPECT_EQ(print.exitCode, 1);
    EXPECT_EQ(print.out, "");
    EXPECT_NE(print.err.find("Cannot open file --help"), std::string::npos) << print.err;

    // Before "--" help is still help, wherever it stands, and "-" alone stays a path.
    EXPECT_EQ(run({"add", "cat.dat", "-h"}, m_dir.path()).exitCode, 0);
    const Result dash = run({"add", "cat.dat", "-"}, m_dir.path());
    EXPECT_EQ(dash.exitCode, 1);
    EXPECT_EQ(dash.err, "vellora-cli: -: No such file or directory\n");
    writeFile(path("-"), "Dash\r\n\r\nAuthor\r\n");
    EXPECT_EQ(run({"add", "cat.dat", "-"}, m_dir.path()).exitCode, 0);
    EXPECT_EQ(run({"print", "cat.dat"}, m_dir.path()).out, "Author\n  Dash\n");
}

struct WriteErrorCase
{
    const char* name;
    std::vector<std::string> arguments;
    // Standard output is /dev/full, or closed when this is false.
    bool full;
    const char* reason;
};

TEST_F(CliRobustness, OutputThatCannotBeWrittenFailsAndSaysWhy)
{
    writeFile(path("small.dat"), "Author\r\n\tTitle\r\n");
    // More than any buffer holds, so that a write fails before the last one.
    std::string large;
    for (int i = 0; i < 20000; ++i)
        large += "Author " + std::to_string(i) + "\r\n\tTitle\r\n";
    writeFile(path("large.dat"), large);
    const std::vector<WriteErrorCase> cases = {
        {"PrintIntoAFullDevice", {"print", path("small.dat")}, true, "No space left on device"},
        {"LongPrintIntoAFullDevice", {"print", path("large.dat")}, true, "No space left on device"},
        {"PrintToAClosedOutput", {"print", path("large.dat")}, false, "Bad file descriptor"},
        {"HelpIntoAFullDevice", {"--help"}, true, "No space left on device"},
        {"VersionToAClosedOutput", {"--version"}, false, "Bad file descriptor"},
    };
    for (const WriteErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        CliProcess::Output output = CliProcess::Output::toFiles("/dev/full", path(".stderr"));
        output.closeOut = !c.full;
        const Result r = run(c.arguments, output);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, std::string("vellora-cli: write error: ") + c.reason + "\n");
    }
    EXPECT_EQ(readFile(path("large.dat")), large) << "print only reads its catalogue";
}

TEST_F(CliRobustness, AddUnderALowDescriptorLimitMakesNoDeadBooks)
{
    ASSERT_EQ(::mkdir(path("lib").c_str(), 0755), 0);
    for (int i = 0; i < 2000; ++i)
        writeFile(path("lib/book" + std::to_string(i) + ".txt"),
            "Title " + std::to_string(i) + "\r\n\r\nAuthor " + std::to_string(i % 50) + "\r\n");
    ASSERT_EQ(run({"add", path("normal.dat"), path("lib")}).exitCode, 0);
    const std::string expected = run({"print", path("normal.dat")}).out;
    ASSERT_EQ(expected.find("Dead"), std::string::npos);

    // Under the sanitizer each of the tool's threads, the importing one, the walk and the readers, may take a pipe
    // at the same moment (the readers do as they end together): the limit leaves it that many beside the tool's.
    const int sanitizer
        = vellora::test::sanitizerDescriptors(static_cast<int>(ImportHooks::DefaultReadAheadThreads) + 2);
    for (const int limit : {12, 32}) {
        SCOPED_TRACE(limit);
        const std::string catalogue = path("low-" + std::to_string(limit) + ".dat");
        // The shell lowers its own limit, then becomes the tool.
        const Result add = run({"-c", "ulimit -n " + std::to_string(limit + sanitizer) + " && exec \"$0\" \"$@\"",
                                   VELLORA_CLI_PATH, "add", catalogue, path("lib")},
            CliProcess::Output::toFiles(path(".stdout"), path(".stderr")), "/bin/sh");
        EXPECT_EQ(add.exitCode, 0) << add.err;
        EXPECT_EQ(add.err, "");
        EXPECT_EQ(run({"print", catalogue}).out, expected);
    }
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

// A library of distinct authors, one book each, so that the catalogue's lines follow the import order: book i
// is lines 2i-1 and 2i.
void makeLibrary(const std::string& dir, int books)
{
    mkdir(dir.c_str(), 0755);
    for (int i = 0; i < books; ++i) {
        char name[32];
        char text[64];
        std::snprintf(name, sizeof name, "/b%05d.txt", i);
        std::snprintf(text, sizeof text, "Title %d\r\n\r\nAuthor %05d\r\n", i, i);
        writeFile(dir + name, text);
    }
}

// The file counts of the progress lines a terminal was shown, each "\rN files, R files/s    "; a line that reads
// otherwise counts as "?".
std::vector<std::string> progressCounts(const std::string& shown)
{
    const auto digits = [](const std::string& text, std::size_t& at) {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        return text.substr(start, at - start);
    };
    std::vector<std::string> counts;
    std::size_t at = 0;
    while (at < shown.size() && shown[at] == '\r') {
        ++at;
        const std::string files = digits(shown, at);
        bool wellFormed = !files.empty() && shown.compare(at, 8, " files, ") == 0;
        at += 8;
        wellFormed = wellFormed && !digits(shown, at).empty() && shown.compare(at, 12, " files/s    ") == 0;
        at += 12;
        counts.push_back(wellFormed ? files : "?");
    }
    if (at < shown.size() && shown.compare(at, std::string::npos, "\n") != 0)
        counts.push_back("?");
    return counts;
}

TEST_F(CliRobustness, OnATerminalAddShowsItsProgressLineAndEndsIt)
{
    makeLibrary(path("lib"), 600);
    Terminal terminal;
    CliProcess::Output output;
    output.outPath = path(".stdout");
    output.errFd = terminal.slave();
    HeldCli held("book=200,book=300", {"add", path("cat.dat"), path("lib")}, output);
    terminal.closeSlave();
    // The line is rewritten at most once an interval, first an interval after the start, and only at a 256th file.
    // Held for an interval before the 256th and again before the 512th, the import shows the line at both whatever
    // the machine's speed, and once more when it ends.
    for (int hold = 0; hold < 2; ++hold) {
        ASSERT_TRUE(held.awaitPoint()) << hold;
        std::this_thread::sleep_for(vellora::cli::Progress::kInterval + std::chrono::milliseconds(20));
        held.release();
    }
    const std::string shown = terminal.readAll();
    EXPECT_EQ(held.process().wait(), 0) << shown;
    EXPECT_EQ(progressCounts(shown), (std::vector<std::string> {"256", "512", "600"})) << shown;
    EXPECT_TRUE(shown.ends_with("    \n")) << "the line ends once the import has";
}

// The command is held at a checkpoint of its run while the signal is sent, so the libraries and catalogues are
// small.
class CliSignals : public CliRobustness
{
protected:
    static constexpr int kBooks = 60;

    struct Signal
    {
        int number;
        const char* name;
    };
    static constexpr Signal kInt {SIGINT, "SIGINT"};
    static constexpr Signal kTerm {SIGTERM, "SIGTERM"};
    static constexpr Signal kHup {SIGHUP, "SIGHUP"};

    static std::string stoppedSaved(const Signal& signal, const std::string& catalogue)
    {
        return std::string("vellora-cli: stopped by ") + signal.name + "; what was done is saved in " + catalogue
            + "\n";
    }

    // One mask of a /proc status file ("SigBlk:", "ShdPnd:") holds the signal.
    static bool maskHas(const std::string& statusPath, const char* key, int signal)
    {
        std::FILE* status = std::fopen(statusPath.c_str(), "re");
        if (!status) {
            ADD_FAILURE() << "cannot read " << statusPath;
            return false;
        }
        char line[256];
        unsigned long long mask = 0;
        const std::string format = std::string(key) + " %llx";
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, format.c_str(), &mask) == 1;
        std::fclose(status);
        EXPECT_TRUE(found) << key << " in " << statusPath;
        return (mask >> (signal - 1)) & 1;
    }
    // Blocked on the thread that runs the command (the program's main thread).
    static bool blockedOnMainThread(pid_t pid, int signal)
    {
        const std::string id = std::to_string(pid);
        return maskHas("/proc/" + id + "/task/" + id + "/status", "SigBlk:", signal);
    }
    // Sent to the process and not yet taken by any of its threads.
    static bool pendingForProcess(pid_t pid, int signal)
    {
        return maskHas("/proc/" + std::to_string(pid) + "/status", "ShdPnd:", signal);
    }
};

TEST_F(CliSignals, ASignalDuringAnImportStopsItAfterTheCurrentFileAndSavesWhatWasAdded)
{
    makeLibrary(path("lib"), kBooks);
    const Result whole = run({"add", path("whole.dat"), path("lib")});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::string all = readFile(path("whole.dat"));
    ASSERT_EQ(lineCount(all), 2u * kBooks);
    const auto firstBooks = [&](int books) {
        std::size_t end = 0;
        for (int line = 0; line < 2 * books; ++line)
            end = all.find('\n', end) + 1;
        return all.substr(0, end);
    };

    struct Case
    {
        Signal signal;
        int book; // the signal comes while this book is being filed
    };
    // After the last book there is no next file to stop before: everything is saved, and the stop still reported.
    for (const Case& c : {Case {kInt, 1}, Case {kTerm, kBooks / 2}, Case {kHup, kBooks}}) {
        SCOPED_TRACE(std::string(c.signal.name) + " at book " + std::to_string(c.book));
        const std::string dir = path(c.signal.name);
        mkdir(dir.c_str(), 0755);
        HeldCli add("book=" + std::to_string(c.book), {"add", dir + "/cat.dat", path("lib")},
            CliProcess::Output::toFiles(path(".stdout"), path(".stderr")));
        ASSERT_TRUE(add.awaitPoint()) << readFile(path(".stderr"));
        ASSERT_TRUE(add.process().signal(c.signal.number));
        add.releaseOnceStopAsked();
        EXPECT_EQ(add.process().wait(), 1);

        EXPECT_EQ(readFile(path(".stderr")), stoppedSaved(c.signal, dir + "/cat.dat"));
        // The books filed before the stop, each once and in order: the start of the whole import's catalogue.
        EXPECT_EQ(readFile(dir + "/cat.dat"), firstBooks(c.book));
        EXPECT_EQ(entriesOf(dir), (std::vector<std::string> {"cat.dat", "cat.dat.paths"}))
            << "the catalogue and its books' paths, no temporary file";
    }
}

TEST_F(CliSignals, ASignalDuringASaveWaitsUntilTheSaveHasEnded)
{
    const std::string stored = "b\r\n\tx\r\na\r\n\ty\r\n";
    const std::string sorted = "a\r\n\ty\r\nb\r\n\tx\r\n";
    writeFile(path("book.txt"), "New Title\r\n\r\nNew Author\r\n");
    const std::string added = stored + "New Author\r\n\tNew Title\r\n";

    struct Case
    {
        Signal signal;
        std::vector<std::string> command; // the catalogue's path follows
        std::string expected;
    };
    const std::vector<Case> cases = {
        {kInt, {"sort", "--by", "filename"}, sorted},
        {kTerm, {"sort", "--by", "filename"}, sorted},
        {kHup, {"sort", "--by", "filename"}, sorted},
        {kInt, {"add"}, added},
        {kTerm, {"add"}, added},
        {kHup, {"add"}, added},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.front() + " " + c.signal.name);
        const std::string dir = path("save" + std::to_string(++round));
        mkdir(dir.c_str(), 0755);
        const std::string catalogue = dir + "/cat.dat";
        writeFile(catalogue, stored);
        std::vector<std::string> arguments = c.command;
        arguments.push_back(catalogue);
        if (c.command.front() == "add")
            arguments.push_back(path("book.txt"));
        HeldCli command("saving,saved", arguments, CliProcess::Output::toFiles(path(".stdout"), path(".stderr")));
        const pid_t pid = command.pid();

        // Before the save begins the signals are already held, and the one sent waits.
        ASSERT_TRUE(command.awaitPoint()) << readFile(path(".stderr"));
        EXPECT_TRUE(blockedOnMainThread(pid, c.signal.number));
        ASSERT_TRUE(command.process().signal(c.signal.number));
        EXPECT_TRUE(pendingForProcess(pid, c.signal.number));
        EXPECT_TRUE(readFile(catalogue) == stored);
        command.release();

        // The save has run to its end, once, with the signal still waiting.
        ASSERT_TRUE(command.awaitPoint()) << readFile(path(".stderr"));
        EXPECT_TRUE(blockedOnMainThread(pid, c.signal.number));
        EXPECT_TRUE(pendingForProcess(pid, c.signal.number));
        EXPECT_TRUE(readFile(catalogue) == c.expected);
        // A book added has its path, which goes into a paths file beside the catalogue.
        const std::vector<std::string> files = c.command.front() == "add"
            ? std::vector<std::string> {"cat.dat", "cat.dat.paths"}
            : std::vector<std::string> {"cat.dat"};
        EXPECT_EQ(entriesOf(dir), files) << "no temporary file is left";
        command.release();

        EXPECT_EQ(command.process().wait(), 1);
        EXPECT_EQ(readFile(path(".stderr")), stoppedSaved(c.signal, catalogue));
        EXPECT_TRUE(readFile(catalogue) == c.expected);
    }
}

TEST_F(CliSignals, ASignalBeforeAnythingWasAddedWritesNothing)
{
    // The stop comes once the catalogue is loaded: nothing is added or sorted, and a missing catalogue stays
    // missing.
    const std::string stored = "b\r\n\tx\r\na\r\n\ty\r\n";
    writeFile(path("book.txt"), "T\r\n\r\nA\r\n");
    struct Case
    {
        Signal signal;
        std::vector<std::string> command; // the catalogue's path follows
        bool catalogueExists;
    };
    const std::vector<Case> cases = {
        {kTerm, {"add"}, true},
        {kInt, {"add"}, false},
        {kHup, {"sort", "--by", "filename"}, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.front() + " " + c.signal.name + (c.catalogueExists ? "" : " no catalogue"));
        const std::string dir = path("load" + std::to_string(++round));
        mkdir(dir.c_str(), 0755);
        const std::string catalogue = dir + "/cat.dat";
        if (c.catalogueExists)
            writeFile(catalogue, stored);
        std::vector<std::string> arguments = c.command;
        arguments.push_back(catalogue);
        if (c.command.front() == "add")
            arguments.push_back(path("book.txt"));
        HeldCli command("loaded", arguments, CliProcess::Output::toFiles(path(".stdout"), path(".stderr")));
        ASSERT_TRUE(command.awaitPoint()) << readFile(path(".stderr"));
        ASSERT_TRUE(command.process().signal(c.signal.number));
        command.releaseOnceStopAsked();
        EXPECT_EQ(command.process().wait(), 1);

        EXPECT_EQ(readFile(path(".stderr")),
            std::string("vellora-cli: stopped by ") + c.signal.name + "; nothing was written to " + catalogue + "\n");
        if (c.catalogueExists) {
            EXPECT_TRUE(readFile(catalogue) == stored);
            EXPECT_EQ(entriesOf(dir), std::vector<std::string> {"cat.dat"});
        } else {
            EXPECT_EQ(entriesOf(dir), std::vector<std::string> {});
        }
    }
}

} // namespace
