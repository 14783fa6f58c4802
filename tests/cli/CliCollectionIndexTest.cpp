// SPDX-License-Identifier: GPL-3.0-or-later

#include "CliProcess.h"
#include "CollectionFixture.h"
#include "FileContents.h"
#include "TempDirectory.h"
#include "formats/Fb2Head.h"
#include "formats/ZipArchive.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using vellora::test::CliProcess;
using vellora::test::readFile;
using vellora::test::writeFile;

namespace {

// Builds small collection indexes, adds them with the command-line tool and checks both the
// summary on standard error and the catalogue that print shows. run() hands standard error back
// instead of requiring it to be empty, since a successful add reports its counts there. One test
// also opens the archives directly, to prove that the printed paths lead to the right books.
class CliCollectionIndex : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return m_dir.pathOf(name); }

    int run(const std::vector<std::string>& arguments, std::string* out = nullptr, std::string* err = nullptr)
    {
        CliProcess process(arguments, CliProcess::Output::toFiles(path(".stdout"), path(".stderr")));
        const int code = process.wait();
        if (out)
            *out = readFile(path(".stdout"));
        if (err)
            *err = readFile(path(".stderr"));
        return code;
    }

    vellora::test::TempDirectory m_dir;
};

// The book lines of print --paths: the title and the path as shown, in order.
std::vector<std::pair<std::string, std::string>> booksPrinted(const std::string& out)
{
    std::vector<std::pair<std::string, std::string>> books;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        // Strips the indent: "    1 - Том первый" before the tab gives text = 4, and the title is
        // the tab - 4 bytes from there. The tab itself stops the search, so an empty title gives
        // an empty string.
        const std::size_t text = line.find_first_not_of(' ');
        books.emplace_back(line.substr(text, tab - text), line.substr(tab + 1));
    }
    return books;
}

TEST_F(CliCollectionIndex, EveryRecordIsTheBookItsMemberPathOpens)
{
    vellora::test::writeCollection(m_dir.path(), path("library.inpx"), 3);
    std::string out, err;
    ASSERT_EQ(run({"add", path("cat.dat"), path("library.inpx")}, &out, &err), 0);
    EXPECT_EQ(err, "vellora-cli: collection index: 3 new books, 0 already in the catalogue\n");
    ASSERT_EQ(run({"print", "--paths", path("cat.dat")}, &out), 0);
    // Authors stand in the order of the records, unsorted. The archive is the one whose number
    // range holds the file: 2 lies in 000001-000002, 3 in 000003-000004.
    EXPECT_EQ(out,
        "Бунин Иван Алексеевич\n  Тёмные аллеи\t" + path("fb2-000001-000002.zip") + "/1.fb2\n"
            + "Толстой Лев\n  Война и мир\n    1 - Том первый\t" + path("fb2-000001-000002.zip") + "/2.fb2\n"
            + "Гомер\n  Одиссея\t" + path("fb2-000003-000004.zip") + "/3.fb2\n");

    // Each path shown names an archive beside the index and a member of it holding that very book.
    const auto books = booksPrinted(out);
    // Without this check an empty list would skip the loop and pass.
    ASSERT_EQ(books.size(), 3u);
    for (const auto& [title, shown] : books) {
        // The last slash parts archive from member, which holds only while members lie at the
        // archive's root.
        const std::size_t slash = shown.rfind('/');
        std::string reason;
        int error = 0;
        const auto archive = vellora::ZipArchive::open(shown.substr(0, slash), reason, error);
        ASSERT_TRUE(archive) << shown << ": " << reason;
        vellora::ZipArchive::Member member;
        ASSERT_TRUE(archive->find(shown.substr(slash + 1), member)) << shown;
        std::string bytes;
        ASSERT_TRUE(archive->readPrefix(member, vellora::Fb2HeadLimit, bytes));
        const vellora::Fb2Head head = vellora::readFb2Head(bytes);
        ASSERT_EQ(head.outcome, vellora::Fb2Head::Outcome::Read);
        EXPECT_EQ(title, head.info.number.empty() ? head.info.title : head.info.number + " - " + head.info.title);
    }
}

TEST_F(CliCollectionIndex, ANewerIndexAddsOnlyTheNewRecords)
{
    vellora::test::writeCollection(m_dir.path(), path("library.inpx"), 3);
    ASSERT_EQ(run({"add", path("cat.dat"), path("library.inpx")}), 0);
    std::string err;
    // The same index again, then a newer one with one record more, and both in one command.
    ASSERT_EQ(run({"add", path("cat.dat"), path("library.inpx")}, nullptr, &err), 0);
    EXPECT_EQ(err, "vellora-cli: collection index: 0 new books, 3 already in the catalogue\n");
    vellora::test::writeCollection(m_dir.path(), path("library.inpx"), 4);
    // Counts add up over both arguments: the first pass finds 1 new and 3 known records, the
    // second 4 known, so 1 and 7.
    ASSERT_EQ(run({"add", path("cat.dat"), path("library.inpx"), path("library.inpx")}, nullptr, &err), 0);
    EXPECT_EQ(err, "vellora-cli: collection index: 1 new books, 7 already in the catalogue\n");
    std::string out;
    ASSERT_EQ(run({"print", path("cat.dat")}, &out), 0);
    EXPECT_EQ(out,
        "Бунин Иван Алексеевич\n  Тёмные аллеи\nТолстой Лев\n  Война и мир\n    1 - Том первый\nГомер\n  Одиссея\n"
        "Чехов Антон Павлович\n  Дама с собачкой\n");
}

TEST_F(CliCollectionIndex, LinesThatCannotBeReadAreCountedByWhy)
{
    const auto book = vellora::test::collectionBooks().front();
    // One good line, then three that each fail for a different reason. Literals below are split
    // after \x04 where a hex digit follows, because "\x041" would be read as the single character
    // 0x41.
    std::string inp = vellora::test::inpLine(book);
    inp += "Short\x04line\x04\r\n";
    // The byte C1 cannot occur in UTF-8, while the rest of a good record keeps the line from
    // counting as too short.
    inp += "\xC1\xE0\xED\xF3\xED" + vellora::test::inpLine(book).substr(4);
    // A FILE that would climb out of the archive.
    inp += "A,,:\x04g\x04T\x04\x04\x04../../x\x04" "1\x04" "1\x04\x04" "fb2\x04\r\n";
    // No book archive is written beside this index, yet the good line still counts as a new book.
    vellora::test::writeZip(path("bad.inpx"), {{"collection.info", "Bad\r\n"}, {"fb2-000001-000002.inp", inp}});
    std::string err;
    ASSERT_EQ(run({"add", path("cat.dat"), path("bad.inpx")}, nullptr, &err), 0);
    EXPECT_EQ(err,
        "vellora-cli: collection index: 1 new books, 0 already in the catalogue; 3 passed over (1 lines with too few "
        "fields, 1 lines not in UTF-8, 1 lines without a file name or a sound archive name)\n");
}

TEST_F(CliCollectionIndex, ADamagedIndexIsADeadEntry)
{
    vellora::test::writeCollection(m_dir.path(), path("library.inpx"), 3);
    const std::string whole = readFile(path("library.inpx"));
    // A zip file keeps its central directory at the end, so the first half has lost it.
    writeFile(path("cut.inpx"), whole.substr(0, whole.size() / 2));
    std::string out, err;
    ASSERT_EQ(run({"add", path("cat.dat"), path("cut.inpx")}, nullptr, &err), 0);
    EXPECT_EQ(err, "");
    ASSERT_EQ(run({"print", "--paths", path("cat.dat")}, &out), 0);
    // The index file itself becomes the entry, its path serving as both text and path, and add
    // still exits with 0.
    EXPECT_EQ(out, "Dead\n  " + path("cut.inpx") + "\t" + path("cut.inpx") + "\n");
}

} // namespace
