// SPDX-License-Identifier: GPL-3.0-or-later

#include "CliProcess.h"
#include "FileContents.h"
#include "FileReplacement.h"
#include "ScopedEnvironment.h"
#include "TempDirectory.h"
#include "Unprivileged.h"
#include "catalogue/Catalogue.h"
#include "storage/CatalogueSession.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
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

class CliPaths : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return m_dir.pathOf(name); }
    // A file of root's alone, in a test directory that others may search.
    std::string rootsSecret()
    {
        EXPECT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
        const std::string secret = path("secret");
        writeFile(secret, "Root's own\n");
        EXPECT_EQ(::chmod(secret.c_str(), 0600), 0);
        return secret;
    }
    // The command failed naming the link it did not follow, and the file the link points to is as it was.
    static void expectRefused(const Result& result, const std::string& link, const std::string& secret)
    {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("Cannot open file " + link), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("the link " + link + " is not followed"), std::string::npos) << result.err;
        EXPECT_EQ(readFile(secret), "Root's own\n");
    }

    Result run(const std::vector<std::string>& arguments)
    {
        CliProcess process(arguments, CliProcess::Output::toFiles(path(".stdout"), path(".stderr")));
        Result result;
        result.exitCode = process.wait();
        result.out = readFile(path(".stdout"));
        result.err = readFile(path(".stderr"));
        return result;
    }

    // What the tool shows on a terminal.
    std::string onTerminal(const std::vector<std::string>& arguments)
    {
        Terminal terminal;
        CliProcess::Output output;
        output.outFd = terminal.slave();
        output.errPath = path(".stderr");
        CliProcess process(arguments, output);
        terminal.closeSlave();
        const std::string shown = terminal.readAll();
        EXPECT_EQ(process.wait(), 0) << readFile(path(".stderr"));
        return shown;
    }

    // A catalogue saved as the window saves it, with paths.
    void saveWithPaths(const std::string& file, const vellora::Catalogue& tree)
    {
        vellora::Catalogue ignored;
        vellora::CatalogueSession session(file, "");
        session.open(ignored, vellora::CatalogueFile::Access::Exclusive, vellora::CatalogueFile::IfMissing::Create);
        session.save(tree);
    }

    vellora::test::TempDirectory m_dir;
};

TEST_F(CliPaths, AddAndSortKeepAndExtendThePathsThatPrintShows)
{
    const std::string catalogue = path("cat.dat");
    writeFile(path("zeta.txt"), "Alpha\r\n\r\nAuthor\r\n");
    writeFile(path("alpha.txt"), "Zeta\r\n\r\nAuthor\r\n");
    ASSERT_EQ(run({"add", catalogue, path("zeta.txt")}).exitCode, 0);
    Result print = run({"print", "--paths", catalogue});
    ASSERT_EQ(print.exitCode, 0) << print.err;
    EXPECT_EQ(print.out, "Author\n  Alpha\t" + path("zeta.txt") + "\n");
    EXPECT_EQ(run({"print", catalogue}).out, "Author\n  Alpha\n") << "without --paths the texts alone";

    // A second command keeps the first one's path and adds its own.
    ASSERT_EQ(run({"add", catalogue, path("alpha.txt")}).exitCode, 0);
    EXPECT_EQ(run({"print", "--paths", catalogue}).out,
        "Author\n  Alpha\t" + path("zeta.txt") + "\n  Zeta\t" + path("alpha.txt") + "\n");

    // Sorting by file name reads the loaded paths, which put Zeta (alpha.txt) first, and keeps them.
    const Result sort = run({"sort", "--by", "filename", catalogue});
    ASSERT_EQ(sort.exitCode, 0) << sort.err;
    EXPECT_EQ(run({"print", "--paths", catalogue}).out,
        "Author\n  Zeta\t" + path("alpha.txt") + "\n  Alpha\t" + path("zeta.txt") + "\n");
}

// A path typed relative is kept absolute, so that it names the same book for a program started elsewhere: its
// directories resolved (a link among them too), its last component as typed (a link to a book stays the link).
// A paths file that gives no paths is said to, with why, by every command, and the one that replaces it names
// the backup it kept.
TEST_F(CliPaths, CommandsSayWhenThePathsFileDidNotLoadAndWhereItIsKept)
{
    const std::string catalogue = path("cat.dat");
    writeFile(catalogue, "Author\r\n");
    writeFile(catalogue + ".paths", "");
    ASSERT_EQ(::truncate((catalogue + ".paths").c_str(), off_t(3) << 30), 0);
    const std::string why = "vellora-cli: " + catalogue + ": its paths file did not load (it is 3221225472 bytes, "
        "more than the 1048832 that its catalogue can need), so its books have no paths\n";
    const Result print = run({"print", "--paths", catalogue});
    EXPECT_EQ(print.exitCode, 0);
    EXPECT_EQ(print.err, why);

    writeFile(path("book.txt"), "Title\r\n\r\nAuthor\r\n");
    const Result add = run({"add", catalogue, path("book.txt")});
    EXPECT_EQ(add.exitCode, 0);
    EXPECT_EQ(add.err,
        why + "vellora-cli: " + catalogue + ".paths, which did not load, is kept as " + catalogue + ".paths.bak\n");
    EXPECT_EQ(run({"print", "--paths", catalogue}).err, "");
}

TEST_F(CliPaths, AddKeepsARelativePathAbsoluteAndPrintFromElsewhereShowsIt)
{
    std::filesystem::create_directories(path("here/books"));
    std::filesystem::create_directories(path("elsewhere/books"));
    writeFile(path("here/books/b1.txt"), "One\r\n\r\nAuthor\r\n");
    writeFile(path("here/books/b2.txt"), "Two\r\n\r\nAuthor\r\n");
    writeFile(path("here/books/b3.txt"), "Three\r\n\r\nAuthor\r\n");
    writeFile(path("elsewhere/books/b1.txt"), "Other\r\n\r\nSomeone\r\n");
    std::filesystem::create_directory_symlink("books", path("here/shelf"));
    std::filesystem::create_symlink("b2.txt", path("here/books/link.txt"));
    std::filesystem::create_directories(path("here/walked"));
    writeFile(path("here/walked/w.txt"), "Walked\r\n\r\nAuthor\r\n");

    CliProcess::Output output = CliProcess::Output::toFiles(path(".stdout"), path(".stderr"));
    output.workingDirectory = path("here");
    const int added = CliProcess(
        {"add", "../cat.dat", "books/b1.txt", "./shelf/link.txt", "books/../books/b3.txt", "walked"}, output)
                          .wait();
    ASSERT_EQ(added, 0) << readFile(path(".stderr"));

    output.workingDirectory = path("elsewhere");
    const int printed = CliProcess({"print", "--paths", "../cat.dat"}, output).wait();
    ASSERT_EQ(printed, 0) << readFile(path(".stderr"));
    const std::string here = std::filesystem::canonical(path("here")).string();
    EXPECT_EQ(readFile(path(".stdout")),
        "Author\n  One\t" + here + "/books/b1.txt\n  Two\t" + here + "/books/link.txt\n  Three\t" + here
            + "/books/b3.txt\n  Walked\t" + here + "/walked/w.txt\n");
}

// A path an older version kept relative names no file for certain: print leaves it out, as a book whose file is
// not known.
TEST_F(CliPaths, PrintLeavesOutAPathKeptRelative)
{
    vellora::Catalogue tree;
    vellora::CatalogueNode* author = tree.appendNode(nullptr, "Author");
    tree.appendBook(author, "Relative", "books/b1.txt");
    tree.appendBook(author, "Absolute", "/books/b2.txt");
    saveWithPaths(path("cat.dat"), tree);
    EXPECT_EQ(run({"print", "--paths", path("cat.dat")}).out, "Author\n  Relative\n  Absolute\t/books/b2.txt\n");
}

TEST_F(CliPaths, PrintShowsPathsEscapedOnATerminalAndAsTheirBytesInAPipe)
{
    // A path with an escape sequence, a tab, a backslash, the C1 control CSI in UTF-8, a byte that is not UTF-8
    // and Cyrillic in UTF-8; an author without path and a book whose file is not known print no tab.
    const std::string odd = "/books/\x1B[2J\tx\\y\xC2\x9B"
                            "1m\xFF\xD0\x9F\xD1\x80.txt";
    vellora::Catalogue tree;
    vellora::CatalogueNode* author = tree.appendNode(nullptr, "Author");
    tree.appendBook(author, "Odd", odd);
    tree.appendNode(author, "Unknown file");
    saveWithPaths(path("cat.dat"), tree);

    const Result piped = run({"print", "--paths", path("cat.dat")});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, "Author\n  Odd\t" + odd + "\n  Unknown file\n");
    EXPECT_EQ(onTerminal({"print", "--paths", path("cat.dat")}),
        "Author\n  Odd\t/books/\\033[2J\\011x\\\\y\\302\\2331m\\377\xD0\x9F\xD1\x80.txt\n  Unknown file\n");
}

TEST_F(CliPaths, PrintNullEndsEveryLineWithNulSoThatAPathWithANewlineStaysOneRecord)
{
    const std::string split = "/books/a\nb.txt";
    vellora::Catalogue tree;
    vellora::CatalogueNode* author = tree.appendNode(nullptr, "Author");
    tree.appendBook(author, "Split", split);
    tree.appendNode(author, "Unknown file");
    saveWithPaths(path("cat.dat"), tree);

    using namespace std::string_literals;
    for (const char* option : {"--null", "-0"}) {
        const Result piped = run({"print", "--paths", option, path("cat.dat")});
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_EQ(piped.out, "Author\0  Split\t"s + split + "\0  Unknown file\0"s) << option;
    }
    EXPECT_EQ(run({"print", "-0", path("cat.dat")}).out, "Author\0  Split\0  Unknown file\0"s);
    // On a terminal the newline is escaped as any control is, and the records still end with NUL.
    EXPECT_EQ(onTerminal({"print", "--paths", "--null", path("cat.dat")}),
        "Author\0  Split\t/books/a\\012b.txt\0  Unknown file\0"s);
}

TEST_F(CliPaths, PathsIsAnOptionOfPrintAlone)
{
    writeFile(path("cat.dat"), "A\r\n");
    for (const std::vector<std::string>& arguments :
        {std::vector<std::string> {"print", "--paths=yes", path("cat.dat")},
            std::vector<std::string> {"sort", "--paths", "--by", "name", path("cat.dat")},
            std::vector<std::string> {"add", "--paths", path("cat.dat"), path("cat.dat")}}) {
        const Result r = run(arguments);
        EXPECT_EQ(r.exitCode, 2) << arguments[1];
        EXPECT_NE(r.err.find("--paths"), std::string::npos) << r.err;
    }
    EXPECT_EQ(readFile(path("cat.dat")), "A\r\n");
}

// A save written in place and killed half-way: print reads the catalogue from its recovery copy and says so, the
// next command that writes it finishes the save first and says that.
TEST_F(CliPaths, CommandsTellOfAnInterruptedSaveTheyReadOrFinishFromItsRecoveryCopy)
{
    // Root writes in any directory, so the save in place is made as nobody, with a copy of the program.
    if (vellora::test::rerunAsNobody({}, {VELLORA_CLI_PATH}))
        return;
    const std::string lib = path("lib");
    ASSERT_EQ(::mkdir(lib.c_str(), 0755), 0);
    const std::string catalogue = lib + "/cat.dat";
    vellora::Catalogue old;
    for (int a = 0; a < 50; ++a) {
        vellora::CatalogueNode* author = old.appendNode(nullptr, "Old author " + std::to_string(a));
        for (int b = 0; b < 300; ++b)
            old.appendBook(author, "Book " + std::to_string(b), "/old/" + std::to_string(b));
    }
    saveWithPaths(catalogue, old);
    ASSERT_EQ(::chmod(lib.c_str(), 0555), 0);
    const vellora::test::ScopedEnvironment data("XDG_DATA_HOME", path("data"));
    const pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        vellora::setSaveStepHookForTesting([&catalogue](vellora::SaveStep step, const std::string& file) {
            if (step == vellora::SaveStep::PieceWritten && file == catalogue)
                ::raise(SIGKILL);
        });
        vellora::Catalogue tree;
        vellora::CatalogueSession session(catalogue);
        session.open(tree, vellora::CatalogueFile::Access::Exclusive, vellora::CatalogueFile::IfMissing::Fail);
        tree.setText(tree.topLevel(0), "Zzz renamed");
        session.save(tree);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(WIFSIGNALED(status));

    const Result print = run({"print", catalogue});
    EXPECT_EQ(print.exitCode, 0) << print.err;
    EXPECT_EQ(print.out.substr(0, 12), "Zzz renamed\n");
    EXPECT_NE(print.err.find("vellora-cli: " + catalogue + ": an interrupted save was read from its recovery copy"),
        std::string::npos)
        << print.err;

    const Result sort = run({"sort", "--by", "name", catalogue});
    EXPECT_EQ(sort.exitCode, 0) << sort.err;
    EXPECT_EQ(sort.err, "vellora-cli: " + catalogue + ": an interrupted save was finished from its recovery copy\n");
    const Result after = run({"print", "--paths", catalogue});
    EXPECT_EQ(after.err, "");
    // Sorted, and with the paths the interrupted save wrote.
    EXPECT_EQ(after.out.substr(0, 13), "Old author 1\n");
    EXPECT_NE(after.out.find("Zzz renamed\n  Book 0\t/old/0\n  Book 1\t/old/1\n"), std::string::npos);
    ::chmod(lib.c_str(), 0755);
}

// A catalogue its user may write in a directory that takes no new file from them: add saves it in place and keeps
// the paths in the data directory, where print finds them; where the paths can be kept nowhere the books are
// still saved, and add says the paths were not.
TEST_F(CliPaths, AddInADirectoryThatTakesNoNewFileKeepsThePathsWhereItsUserCan)
{
    // Root writes in any directory, so this runs as nobody, with a copy of the program.
    if (vellora::test::rerunAsNobody({}, {VELLORA_CLI_PATH}))
        return;
    const std::string lib = path("lib");
    ASSERT_EQ(::mkdir(lib.c_str(), 0755), 0);
    const std::string catalogue = lib + "/cat.dat";
    writeFile(catalogue, "Old\r\n");
    writeFile(path("a.txt"), " Author. Title\n");
    ASSERT_EQ(::chmod(lib.c_str(), 0555), 0);
    {
        const vellora::test::ScopedEnvironment data("XDG_DATA_HOME", path("data"));
        const Result add = run({"add", catalogue, path("a.txt")});
        EXPECT_EQ(add.exitCode, 0) << add.err;
        EXPECT_EQ(add.err, "");
        const Result print = run({"print", "--paths", catalogue});
        EXPECT_EQ(print.out, "Old\nAuthor\n  Title\t" + path("a.txt") + "\n") << print.err;
    }
    EXPECT_EQ(std::filesystem::directory_iterator(lib)->path().filename(), "cat.dat");
    ASSERT_EQ(::chmod(lib.c_str(), 0755), 0);

    // A paths file beside it that its user may not write, and no data directory to be had.
    writeFile(catalogue + ".paths", "not theirs to write");
    ASSERT_EQ(::chmod((catalogue + ".paths").c_str(), 0444), 0);
    writeFile(path("blocked"), "");
    const vellora::test::ScopedEnvironment blocked("XDG_DATA_HOME", path("blocked"));
    writeFile(path("b.txt"), " Other. Book\n");
    const Result add = run({"add", catalogue, path("b.txt")});
    EXPECT_EQ(add.exitCode, 0) << add.err;
    EXPECT_NE(add.err.find("vellora-cli: " + catalogue + ": the books' paths were not kept (" + catalogue + ".paths: "),
        std::string::npos)
        << add.err;
    EXPECT_NE(add.err.find("; the catalogue was saved without them\n"), std::string::npos) << add.err;
    EXPECT_EQ(readFile(catalogue), "Old\r\nAuthor\r\n\tTitle\r\nOther\r\n\tBook\r\n");
    EXPECT_EQ(readFile(catalogue + ".paths"), "not theirs to write");
}

// Root's command through another user's link in a sticky directory that everyone may write refuses, naming the
// link, as the kernel would refuse to follow it.
TEST_F(CliPaths, AddRefusesALinkTheKernelWouldNotFollow)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making another user's link needs root";
    const std::string secret = rootsSecret();
    const std::string shared = path("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string link = shared + "/cat.dat";
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    writeFile(path("book.txt"), "Title\r\n\r\nAuthor\r\n");

    const Result add = run({"add", link, path("book.txt")});
    expectRefused(add, link, secret);
}

// In a directory of another user, whose links may point at any file of root's: root's command replaces a link in
// place of the paths file, keeping nothing of what it points to, and refuses a link in place of the catalogue.
TEST_F(CliPaths, AddWritesNothingThroughTheLinksOfTheDirectorysOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making another user's link needs root";
    const std::string secret = rootsSecret();
    const std::string theirs = path("theirs");
    ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
    const std::string catalogue = theirs + "/cat.dat";
    writeFile(path("book.txt"), "Title\r\n\r\nAuthor\r\n");
    ASSERT_EQ(run({"add", catalogue, path("book.txt")}).exitCode, 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const auto plant = [&](const std::string& name) {
        ::unlink(name.c_str());
        ASSERT_EQ(::symlink(secret.c_str(), name.c_str()), 0);
        ASSERT_EQ(::lchown(name.c_str(), 65534, 65534), 0);
    };

    plant(catalogue + ".paths");
    const Result add = run({"add", catalogue, path("book.txt")});
    EXPECT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(readFile(secret), "Root's own\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(catalogue + ".paths.bak")));
    EXPECT_FALSE(std::filesystem::is_symlink(catalogue + ".paths"));
    EXPECT_NE(run({"print", "--paths", catalogue}).out.find("\t" + path("book.txt")), std::string::npos);

    plant(catalogue);
    const Result refused = run({"add", catalogue, path("book.txt")});
    expectRefused(refused, catalogue, secret);
}

} // namespace
