// SPDX-License-Identifier: GPL-3.0-or-later

#include "CliProcess.h"
#include "FileContents.h"
#include "TempDirectory.h"
#include "ZipFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using vellora::test::CliProcess;
using vellora::test::fb2Document;
using vellora::test::readFile;
using vellora::test::writeFile;
using vellora::test::writeZip;
using vellora::test::ZipEntry;

namespace {

// Runs the command-line tool as a separate process on book files written to a temporary directory,
// and compares the catalogue it prints with the expected text. Each step is a process of its own,
// so the catalogue file alone carries titles and paths from one command to the next. run() sends
// both output streams to files, reads them after the process has ended, and fails the test when a
// command writes anything to standard error.
class CliBookFormats : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return m_dir.pathOf(name); }

    int run(const std::vector<std::string>& arguments, std::string* out = nullptr)
    {
        CliProcess process(arguments, CliProcess::Output::toFiles(path(".stdout"), path(".stderr")));
        const int code = process.wait();
        if (out)
            *out = readFile(path(".stdout"));
        EXPECT_EQ(readFile(path(".stderr")), "");
        return code;
    }

    // GoogleTest builds a new fixture for each test, so fixed names such as cat.dat and .stdout do
    // not collide between tests.
    vellora::test::TempDirectory m_dir;
};

const std::string Bunin = fb2Document("<author><first-name>Иван</first-name><last-name>Бунин</last-name></author>"
                                      "<book-title>Тёмные аллеи</book-title>");

TEST_F(CliBookFormats, MembersOfAnArchiveKeepTheirPathsThroughARestart)
{
    const std::string catalogue = path("cat.dat");
    const std::string cp866 = "\x8a\xa0\xaf\xa8\xe2\xa0\xab.txt"; // "Капитал.txt" in cp866
    // A text book has its title on the first line and its author on the third, hence Marx above
    // Das Kapital in the output.
    writeZip(path("lib.zip"),
        {{"a/bunin.fb2", Bunin}, {cp866, "Das Kapital\r\n\r\nMarx\r\n", ZipEntry::Kind::Cp866Name}});
    ASSERT_EQ(run({"add", catalogue, path("lib.zip")}), 0);
    // A second command loads the paths and saves them again.
    writeFile(path("war.txt"), "War and Peace\r\n\r\nRovurod\r\n");
    ASSERT_EQ(run({"add", catalogue, path("war.txt")}), 0);
    std::string out;
    ASSERT_EQ(run({"print", "--paths", catalogue}, &out), 0);
    EXPECT_EQ(out,
        "Бунин Иван\n  Тёмные аллеи\t" + path("lib.zip") + "/a/bunin.fb2\n" + "Marx\n  Das Kapital\t" + path("lib.zip")
            + "/Капитал.txt\n" + "Rovurod\n  War and Peace\t" + path("war.txt") + "\n");
}

TEST_F(CliBookFormats, BooksOptionAddsTheBookFilesOfADirectory)
{
    const std::string catalogue = path("cat.dat");
    const std::string books = path("books");
    std::filesystem::create_directory(books);
    writeFile(books + "/bunin.fb2", Bunin);
    // Laid out like the text books, so its absence from the output shows that the file's name
    // decides, not its content.
    writeFile(books + "/notes.doc", "Notes\r\n\r\nNobody\r\n");
    writeFile(books + "/war.TXT", "War and Peace\r\n\r\nRovurod\r\n");
    writeZip(books + "/one.fb2.zip",
        {{"other.fb2", fb2Document("<author><first-name>Иван</first-name><last-name>Бунин</last-name></author>"
                                   "<book-title>Митина любовь</book-title>")}});
    std::string out;
    ASSERT_EQ(run({"add", "--books", catalogue, books}), 0);
    ASSERT_EQ(run({"sort", "--by", "name", catalogue}), 0);
    ASSERT_EQ(run({"print", "--paths", catalogue}, &out), 0);
    // Sorting puts Latin before Cyrillic and Митина before Тёмные; war.TXT shows that the
    // extension matches in capitals too.
    EXPECT_EQ(out,
        "Rovurod\n  War and Peace\t" + books + "/war.TXT\n" + "Бунин Иван\n  Митина любовь\t" + books
            + "/one.fb2.zip/other.fb2\n  Тёмные аллеи\t" + books + "/bunin.fb2\n");
    // Without it the mask stays "*.txt".
    ASSERT_EQ(run({"add", path("plain.dat"), books}), 0);
    ASSERT_EQ(run({"print", path("plain.dat")}, &out), 0);
    EXPECT_EQ(out, "Rovurod\n  War and Peace\n");
}

} // namespace
