// SPDX-License-Identifier: GPL-3.0-or-later

#include "recognition/BookRecognition.h"
#include "DescriptorLimit.h"
#include "Heads.h"
#include "TempDirectory.h"
#include "TextModeReader.h"
#include "TextScanner.h"
#include "recognition/BookHead.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vellora;
using vellora::test::TempDirectory;
using vellora::test::withCrLf;

namespace {

// Pins down what recogniseBook makes of a file: the author, series and title, and in places how
// many bytes it read for them. Each test writes its files into a temporary directory, runs
// recognition on the path and compares the outcome with a BookTitle written out by hand. Tables
// hold the text layouts, HTML and encodings, while single tests cover special entries, limits on
// lines and reads, stopping, and a shortage of descriptors. Entries with the author "Dead" or
// "Empty" stand for files that gave no text, and carry the path as their title.
const RecognitionSettings defaults {};
const RecognitionSettings authorFirst {.titleOrder = TitleOrder::AuthorFirst};
const RecognitionSettings nameFirst {.titleOrder = TitleOrder::NameFirst};

struct LayoutCase
{
    // Becomes part of a test name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    RecognitionSettings settings;
    // Lines end in LF here; every case is also run with CR LF.
    std::string lines;
    // Holds for both kinds of line end.
    BookTitle expected;
};

// After the lines that matter most files go on with the text of the book; that must change nothing.
const std::string more = "\nThe text of the book begins here.\n";

// The constant more starts with a line end, so a case whose own lines end in LF is followed by a
// blank line before the book's text goes on. Cases without it test the end of the file itself.
// Literals with zero bytes carry the s suffix, as a plain literal would be cut at the first zero.
std::vector<LayoutCase> layoutCases()
{
    using namespace std::string_literals;
    // With the default settings a first line that is blank or starts with a space, a tab or '<'
    // puts the author first. Otherwise the lines up to a blank one are the title block and the
    // next line with text is the author. Two block lines are series and title, and a number ending
    // the series moves over: "Foundation 2" and "Foundation and Empire" give "Foundation" and "2 -
    // Foundation and Empire". Three lines join the last two with " - " and leave the number alone.
    // A fourth line is the author.
    return {
        {"BlankLinesOnlyGiveEmptyTexts", defaults, "\n\n  ", {"", "", ""}},
        {"NameFirstByDefault", defaults, "War and Peace\n\nRovurod L.N.\n" + more,
            {"Rovurod L.N", "", "War and Peace"}},
        {"DotSplitGivesAuthorAndTitle", defaults, "Rovurod. War and Peace\n" + more, {"Rovurod", "", "War and Peace"}},
        {"NameFirstMakesNoDotSplit", nameFirst, "Rovurod. War and Peace\n\nZiz\n" + more,
            {"Ziz", "", "Rovurod. War and Peace"}},
        {"TitleEndingInAFullStopLosesIt", defaults, "War and Peace.  \n\nRovurod\n" + more,
            {"Rovurod", "", "War and Peace"}},
        {"FullStopBeforeALetterIsNoSplit", defaults, "A.S. Zidodur\n\nPoems\n" + more, {"Poems", "", "A.S. Zidodur"}},
        {"FullStopBeforeATabIsNoSplit", defaults, "Rovurod.\tWar\n\nZiz\n" + more, {"Ziz", "", "Rovurod.\tWar"}},
        {"LeadingSpaceMeansAuthorFirst", defaults, " Rovurod\n\nWar and Peace\n\n" + more,
            {"Rovurod", "", "War and Peace"}},
        {"LeadingTabMeansAuthorFirst", defaults, "\tRovurod\nWar\n" + more, {"Rovurod", "", "War"}},
        {"LeadingBlankLineMeansAuthorFirst", defaults, "\n\nWar\n\nRovurod\n" + more, {"War", "", "Rovurod"}},
        {"AuthorFirstPassesBlankLines", authorFirst, "Rovurod\n\n\nWar and Peace\n\n" + more,
            {"Rovurod", "", "War and Peace"}},
        {"AuthorFirstDotSplit", defaults, " Rovurod. War and Peace\n" + more, {"Rovurod", "", "War and Peace"}},
        {"DotSplitKeepsSpacesBeforeTheStop", defaults, " Rovurod . War\n" + more, {"Rovurod ", "", "War"}},
        {"DotSplitPassesSpacesButNotTabs", defaults, " Rovurod.  \t War\n" + more, {"Rovurod", "", "\t War"}},
        {"DotSplitOnTheFirstFullStopOnly", defaults, "Rovurod.X. War\n\nZiz\n" + more, {"Ziz", "", "Rovurod.X. War"}},
        {"DotSplitWithEmptyHead", defaults, " . War\n" + more, {"", "", "War"}},
        {"AuthorFirstDotSplitThenASecondLine", defaults, " Author. Title\nSecond\n" + more,
            {"Author", "Title", "Second"}},
        {"AuthorFirstDotSplitWithEmptyRestReadsTheTitle", authorFirst, "Rovurod. \n\nWar\n" + more,
            {"Rovurod", "", "War"}},
        {"NumberMovesToTheTitle", defaults, "Foundation 2\nFoundation and Empire\n\nDaruvo\n" + more,
            {"Daruvo", "Foundation", "2 - Foundation and Empire"}},
        {"RomanNumberMovesToTheTitle", defaults, "Dune IV\nGod Emperor\n\nDodider\n" + more,
            {"Dodider", "Dune", "IV - God Emperor"}},
        {"WordIsNoVolumeNumber", defaults, "Dune Saga\nGod Emperor\n\nDodider\n" + more,
            {"Dodider", "Dune Saga", "God Emperor"}},
        {"SmallRomanIsNoVolumeNumber", defaults, "Dune iv\nGod Emperor\n\nDodider\n" + more,
            {"Dodider", "Dune iv", "God Emperor"}},
        {"SeriesOfOnlyANumberBecomesEmpty", defaults, "2\nGod Emperor\n\nDodider\n" + more,
            {"Dodider", "", "2 - God Emperor"}},
        {"TrailingSpaceLeavesNoLastWord", defaults, "Dune \nGod Emperor\n\nDodider\n" + more,
            {"Dodider", "Dune ", "God Emperor"}},
        {"OnlyTheLastSpaceGoes", defaults, "Foundation  2\nFoundation and Empire\n\nDaruvo\n" + more,
            {"Daruvo", "Foundation ", "2 - Foundation and Empire"}},
        {"ThreeLinesJoinTheTitle", defaults, "Saga\nPart One\nThe Beginning\n\nAuthor\n" + more,
            {"Author", "Saga", "Part One - The Beginning"}},
        {"ThreeLinesKeepTheVolumeNumber", defaults, "Saga 2\nPart One\nThe Beginning\n\nAuthor\n" + more,
            {"Author", "Saga 2", "Part One - The Beginning"}},
        {"FourthLineIsTheAuthor", defaults, "L1\nL2\nL3\nL4\n\n" + more, {"L4", "L1", "L2 - L3"}},
        {"AuthorIsTheNextLineAfterTheBlock", defaults, "Rovurod\nWar\n\nChapter 1\n" + more,
            {"Chapter 1", "Rovurod", "War"}},
        {"LineOfBlanksEndsTheBlock", defaults, "War\n  \t\nRovurod\n" + more, {"Rovurod", "", "War"}},
        {"QuotesGoAfterTheFullStop", defaults, "\"War\"\n\n\"Rovurod.\"\n" + more, {"Rovurod.", "", "War"}},
        {"FullStopGoesBeforeTheQuotes", defaults, "War\n\n\"Rovurod\".\n" + more, {"Rovurod", "", "War"}},
        {"QuotesAroundOneLetterGo", defaults, "\"W\"\n\nRovurod\n" + more, {"Rovurod", "", "W"}},
        {"TwoQuotesAloneStay", defaults, "\"\"\n\nRovurod\n" + more, {"Rovurod", "", "\"\""}},
        {"OnlyTheOuterQuotesGoOnce", defaults, "\"\"War\" and \"Peace\"\"\n\nRovurod\n" + more,
            {"Rovurod", "", "\"War\" and \"Peace\""}},
        {"QuotesGoFromTheSeriesToo", defaults, "\"Saga\"\nWar\n\nRovurod\n" + more, {"Rovurod", "Saga", "War"}},
        {"OnlyOneFullStopGoes", defaults, "War\n\nRovurod L.N..\n" + more, {"Rovurod L.N.", "", "War"}},
        {"TitleWithoutLineEnd", defaults, "Title", {"", "", "Title"}},
        {"SeriesAndTitleWithoutLineEnd", defaults, "Series\nTitle", {"", "Series", "Title"}},
        {"AuthorDotSplitWithoutLineEnd", defaults, " Author. Title", {"Author", "", "Title"}},
        {"LoneCrLinesReadAsOne", defaults, "Title\rAuthor\r\rtext", {"", "", "TitleAuthortext"}},
        {"EofMarkEndsTheBook", defaults, "Wa\x1Ar\n\nRovurod\n" + more, {"", "", "Wa"}},
        {"ZeroBytesAreText", defaults, "\0\0War\0\n\nAu\0thor\n"s + more, {"Au\0thor"s, "", "\0\0War\0"s}},
        {"LessThanSignFirstMeansAuthorFirst", {.htmlDetection = HtmlDetection::Off}, "<Rovurod>\nWar\n" + more,
            {"<Rovurod>", "", "War"}},
    };
}

// The bool chooses CR LF line ends, so that a layout and its expected book are written down once
// and run twice.
class RecognitionLayouts : public ::testing::TestWithParam<std::tuple<LayoutCase, bool>>
{
protected:
    TempDirectory m_dir;
};

TEST_P(RecognitionLayouts, RecognisesTheBook)
{
    const auto& [layout, crLf] = GetParam();
    const std::string path = m_dir.write("book.txt", crLf ? withCrLf(layout.lines) : layout.lines);
    // A closing full stop goes before the outer quotes do, each once. So "Rovurod". in the table
    // loses both, while "Rovurod." keeps its stop, which was still hidden behind the quote when
    // stops were looked for.
    EXPECT_EQ(recogniseBook(path, layout.settings), layout.expected);
}

INSTANTIATE_TEST_SUITE_P(Files, RecognitionLayouts,
    ::testing::Combine(::testing::ValuesIn(layoutCases()), ::testing::Bool()), [](const auto& info) {
        // The suffix keeps the two runs of one layout apart, since test names within a suite must
        // differ.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_CrLf" : "_Lf");
    });

class BookRecognitionTest : public ::testing::Test
{
protected:
    TempDirectory m_dir;
};

TEST_F(BookRecognitionTest, MissingFileIsDead)
{
    const std::string path = m_dir.pathOf("missing.txt");
    // Starts at a value that cannot be right, so a call that leaves the count untouched fails the
    // check for 0 below.
    std::size_t bytesRead = 99;
    EXPECT_EQ(recogniseBook(path, defaults, &bytesRead), (BookTitle {"Dead", "", path}));
    EXPECT_EQ(bytesRead, 0u);
}

TEST_F(BookRecognitionTest, FileWithoutBytesIsEmpty)
{
    // Three of these files do hold bytes, but CR bytes are dropped and the end mark closes the
    // book, so no text is left and they count as empty.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no bytes", ""},
        {"only CR bytes", "\r\r\r\r"},
        {"eof mark first",
            "\x1A"
            "War\r\n\r\nRovurod\r\n"},
        {"CR then eof mark",
            "\r\x1A"
            "War"},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        const std::string path = m_dir.write("empty.txt", content);
        EXPECT_EQ(recogniseBook(path, defaults), (BookTitle {"Empty", "", path}));
    }
}

TEST_F(BookRecognitionTest, ReadErrorAtTheStartIsEmpty)
{
    // Linux lets a process open its own memory file, but a read at offset 0 fails because nothing
    // is mapped there. That gives an open that succeeds followed by a read that does not, which
    // must be "Empty" and not "Dead". The probe only finds out whether the open is allowed.
    TextModeReader probe;
    if (!probe.open("/proc/self/mem"))
        GTEST_SKIP() << "/proc/self/mem cannot be opened here";
    EXPECT_EQ(recogniseBook("/proc/self/mem", defaults), (BookTitle {"Empty", "", "/proc/self/mem"}));
}

TEST_F(BookRecognitionTest, WhatIsNotARegularFileIsDead)
{
    const std::string fifo = m_dir.pathOf("pipe.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link checks that the target decides: a link to a pipe is treated as the pipe itself.
    const std::string link = m_dir.pathOf("link-to-pipe.txt");
    ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
    // No writer ever opens the pipe, so recognition must also get past it without waiting for one.
    for (const std::string& path : {fifo, link, m_dir.path(), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(recogniseBook(path, defaults), (BookTitle {"Dead", "", path}));
    }
}

TEST_F(BookRecognitionTest, SpecialEntryTitleIsThePathIn1251)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Книга.txt", "\xCA\xED\xE8\xE3\xE0.txt"},
        {"\xFF\xFEname.txt", "??name.txt"},
        {"日本.txt", "??.txt"},
    };
    for (const auto& [name, converted] : cases) {
        SCOPED_TRACE(name);
        // Must run before the write below: as long as the file is missing this is the title of a
        // "Dead" entry, and once it exists without bytes the same conversion is checked for an
        // "Empty" one.
        EXPECT_EQ(recogniseBook(m_dir.pathOf(name), defaults).title, m_dir.path() + "/" + converted);
        const std::string empty = m_dir.write(name, "");
        EXPECT_EQ(recogniseBook(empty, defaults), (BookTitle {"Empty", "", m_dir.path() + "/" + converted}));
    }
}

TEST_F(BookRecognitionTest, ReadsAFileWhoseNameIsNotValidUtf8)
{
    // The name must reach the system as the bytes it is made of. Had it been converted first, as
    // the title of a special entry is, the file would not be found.
    const std::string path = m_dir.write("\xFF\xFE\xFD.txt", "War\n\nRovurod\n");
    EXPECT_EQ(recogniseBook(path, defaults), (BookTitle {"Rovurod", "", "War"}));
}

TEST_F(BookRecognitionTest, ReadsOnlyTheHeadOfABook)
{
    // One line of a hundred buffers without an end. If recognition read one line further than it
    // needs, the byte count below would show it.
    const std::string text(100 * TextModeReader::BufferSize, 'x');
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"name first", "War\r\n\r\nRovurod\r\n"},
        {"author first", " Rovurod\r\nWar\r\n\r\n"},
        {"dot split", " Rovurod. War\r\n\r\n"},
        {"html", "<html><title>Rovurod</title>\r\n<h1>War</h1>\r\n\r\n"},
    };
    for (const auto& [what, head] : cases) {
        SCOPED_TRACE(what);
        const std::string path = m_dir.write("long.txt", head + text);
        std::size_t bytesRead = 0;
        const BookTitle book = recogniseBook(path, defaults, &bytesRead);
        EXPECT_EQ(book.title, "War");
        EXPECT_EQ(book.author, "Rovurod");
        // The HTML test looks at the start of the file and then goes back, which must be served
        // from the buffer already in memory.
        EXPECT_EQ(bytesRead, TextModeReader::BufferSize) << "one buffer, even with the rewind after the HTML test";
    }
}

TEST_F(BookRecognitionTest, BlankLinesBeforeTheAuthorArePassedWithoutLimit)
{
    // The 50000 blank lines fill many buffers, so the search for the author has to go on from one
    // to the next. What ends it is the read limit of a file, tested further down.
    const std::string path = m_dir.write("far.txt", "War\r\n" + std::string(50000, '\n') + "Rovurod\r\n");
    EXPECT_EQ(recogniseBook(path, defaults), (BookTitle {"Rovurod", "", "War"}));
}

TEST_F(BookRecognitionTest, FileWithoutLineEndsIsReadToItsEnd)
{
    // The 17 extra bytes make the file end inside a buffer. The length has to stay within
    // MaxLineBytes, because the whole line is expected back as the title.
    const std::string line(3 * TextModeReader::BufferSize + 17, 'w');
    const std::string path = m_dir.write("one-line.txt", line);
    std::size_t bytesRead = 0;
    EXPECT_EQ(recogniseBook(path, defaults, &bytesRead), (BookTitle {"", "", line}));
    EXPECT_EQ(bytesRead, line.size());
}

// A file of size bytes that holds only the given pieces at their offsets: the rest is holes, which read as zeros.
std::string writeSparse(const TempDirectory& dir, const std::string& name, std::uint64_t size,
    const std::vector<std::pair<std::uint64_t, std::string>>& pieces)
{
    const std::string path = dir.pathOf(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // EXPECT and not ASSERT, because an ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_GE(fd, 0);
    // Sets the size without writing data, so a file of 10 GiB takes hardly any room on disk. A
    // piece reaching beyond this size would make the file longer.
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    for (const auto& [offset, bytes] : pieces)
        EXPECT_EQ(
            ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return path;
}

TEST_F(BookRecognitionTest, AHugeFileWithoutLineEndsYieldsATitleOfBoundedSize)
{
    constexpr std::uint64_t tenGigabytes = 10ull << 30;
    const std::string zeros = writeSparse(m_dir, "zeros.txt", tenGigabytes, {});
    std::size_t bytesRead = 0;
    // Zero bytes are text like others, so the title is a full line of them, cut at MaxLineBytes.
    EXPECT_EQ(recogniseBook(zeros, defaults, &bytesRead), (BookTitle {"", "", std::string(MaxLineBytes, '\0')}));
    EXPECT_LT(bytesRead, 1u << 20) << "the holes are passed over, not read";

    // A line end after gigabytes of holes still ends the line, and recognition goes on after it.
    const std::string far
        = writeSparse(m_dir, "far.txt", tenGigabytes, {{0, "War"}, {tenGigabytes - 11, "\r\n\r\nRovurod"}});
    // The last piece is 4 bytes of line ends and 7 of the name, so at offset size - 11 it ends
    // with the file. "War" takes the first 3 bytes of the bounded line and zeros fill the rest.
    EXPECT_EQ(recogniseBook(far, defaults), (BookTitle {"Rovurod", "", "War" + std::string(MaxLineBytes - 3, '\0')}));
}

TEST_F(BookRecognitionTest, EveryLineOfATitleBlockIsBounded)
{
    const std::string a(MaxLineBytes + 1000, 'a');
    const std::string b(5 * MaxLineBytes, 'b');
    const std::string c(MaxLineBytes + 1, 'c');
    // Each of the three lines is longer than the limit, by 1000 bytes, by four times the limit and
    // by a single byte. What is cut off must vanish and not turn up as the start of the next line.
    const std::string path = m_dir.write("long-lines.txt", a + "\r\n" + b + "\r\n" + c + "\r\n\r\nRovurod\r\n");
    const std::string cut(MaxLineBytes, 'a');
    // The bound holds for a line and not for a whole title: two cut lines joined by " - " make 2 *
    // MaxLineBytes + 3 bytes.
    EXPECT_EQ(recogniseBook(path, defaults),
        (BookTitle {"Rovurod", cut, std::string(MaxLineBytes, 'b') + " - " + std::string(MaxLineBytes, 'c')}));
    // The line is cut before its dot split: "Rovurod. " takes the first nine of its bytes.
    const std::string dotSplit = m_dir.write("dot.txt", " Rovurod. " + b + "\r\n\r\n");
    // The space at the start does not count towards the limit, which is why 9 bytes are taken off
    // and not 10.
    EXPECT_EQ(recogniseBook(dotSplit, defaults), (BookTitle {"Rovurod", "", std::string(MaxLineBytes - 9, 'b')}));
}

struct ReadLimitCase
{
    const char* name;
    std::string file;
    BookTitle expected;
    // Equals the read limit in each case below: recognition stops there and not before.
    std::size_t bytesRead;
};

TEST_F(BookRecognitionTest, NoMoreThanTheReadLimitOfAFileIsRead)
{
    constexpr std::size_t limit = TextModeReader::ReadLimit;
    const std::string head = "War\r\n";
    const std::string author = "Rovurod\r\n";
    // The first file is exactly limit bytes long: 5 for the title line, 9 for the author line and
    // limit - 14 line ends between them. In the second the author starts 5 bytes past the limit
    // and stays unknown. The third shows that a line already cut at MaxLineBytes is still followed
    // in search of its end until the limit.
    const std::vector<ReadLimitCase> cases = {
        {"AuthorEndingAtTheLimitIsFound", head + std::string(limit - head.size() - author.size(), '\n') + author,
            {"Rovurod", "", "War"}, limit},
        {"AuthorBeyondTheLimitIsNotReached", head + std::string(limit, '\n') + author, {"", "", "War"}, limit},
        {"LineWithoutEndBeyondTheLimit", std::string(2 * limit, 'w'), {"", "", std::string(MaxLineBytes, 'w')}, limit},
    };
    for (const ReadLimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t bytesRead = 0;
        EXPECT_EQ(recogniseBook(m_dir.write("limit.txt", c.file), defaults, &bytesRead), c.expected);
        EXPECT_EQ(bytesRead, c.bytesRead);
    }
}

TEST_F(BookRecognitionTest, AProcFileThatNeverEndsYieldsABookAtTheReadLimit)
{
    // Its size reads 0, and read to its end it goes on for hundreds of GiB.
    const std::string pagemap = "/proc/self/pagemap";
    if (::access(pagemap.c_str(), R_OK) != 0)
        GTEST_SKIP() << pagemap << " cannot be read here";
    std::size_t bytesRead = 0;
    const BookTitle book = recogniseBook(pagemap, defaults, &bytesRead);
    // The content differs from run to run, so bounds are checked here and no exact book.
    EXPECT_LE(bytesRead, TextModeReader::ReadLimit);
    EXPECT_LE(book.title.size(), MaxLineBytes);
}

TEST_F(BookRecognitionTest, AStopEndsOnlyTheRecognitionOfAHeadBeyondItsFirstBuffer)
{
    // Counts the questions, which shows when recognition asks as well as what it does with the
    // answer.
    int asked = 0;
    const RecognitionStop stop = [&asked] {
        ++asked;
        return true;
    };
    const std::string shortHead = m_dir.write("short.txt", "War\r\n\r\nRovurod\r\n");
    // The stop would answer yes, and still the book comes back, because a head that fits in the
    // first buffer is finished without asking.
    EXPECT_EQ(recogniseBook(shortHead, defaults, nullptr, PathType::Unknown, stop), (BookTitle {"Rovurod", "", "War"}));
    EXPECT_EQ(asked, 0) << "a head in the first buffer never asks";

    // 5 bytes, three buffers of line ends and 9 bytes more: the author lies in the fourth buffer,
    // so three further reads are needed after the first.
    const std::string longHead
        = m_dir.write("long.txt", "War\r\n" + std::string(3 * TextModeReader::BufferSize, '\n') + "Rovurod\r\n");
    EXPECT_THROW(recogniseBook(longHead, defaults, nullptr, PathType::Unknown, stop), RecognitionStopped);
    // The first yes ends it. A second question would mean that recognition went on after being
    // told to stop.
    EXPECT_EQ(asked, 1);

    // The first buffer is already in memory here, so the stop comes when recognition wants the
    // second one.
    BookHead read;
    read.read(longHead, PathType::RegularFile);
    EXPECT_THROW(recogniseBook(longHead, read, defaults, nullptr, stop), RecognitionStopped);
    EXPECT_FALSE(read.reader().isOpen()) << "the head is closed when it is stopped";

    const RecognitionStop never = [&asked] {
        ++asked;
        return false;
    };
    // The count still holds the questions of the stopped runs, and the check below needs those of
    // this run alone.
    asked = 0;
    EXPECT_EQ(recogniseBook(longHead, defaults, nullptr, PathType::Unknown, never), (BookTitle {"Rovurod", "", "War"}));
    EXPECT_EQ(asked, 3) << "asked before each further buffer";
}

TEST_F(BookRecognitionTest, ABookThatFindsNoDescriptorIsNoDeadBook)
{
    if (test::SanitizerNeedsDescriptors)
        GTEST_SKIP() << "the sanitizer needs descriptors of its own";
    // Written before the limit is set, since creating a file takes a descriptor too.
    const std::string book = m_dir.write("book.txt", "War\r\n\r\nRovurod\r\n");
    const std::string missing = m_dir.pathOf("missing.txt");
    // Inside the limited call each way to fail returns its own number instead of using an EXPECT,
    // and the message at the end says what the numbers mean.
    const int status = test::underDescriptorLimit(0, [&] {
        try {
            recogniseBook(book, defaults);
            return 1;
        } catch (const OutOfDescriptors& e) {
            // EMFILE is the error for a process that has used up its own descriptors, which is
            // what a limit of 0 brings about.
            if (e.code().value() != EMFILE)
                return 2;
        }
        BookHead head;
        head.read(book, PathType::RegularFile);
        // Unlike recogniseBook, reading a head ahead does not throw. It stays closed and keeps the
        // error, so that the recognition which is given this head can throw in its place.
        if (head.isOpen() || head.descriptorShortage() != EMFILE)
            return 3;
        try {
            recogniseBook(book, head, defaults);
            return 4;
        } catch (const OutOfDescriptors&) {
        }
        // A file that is not there is "Dead" for its own reason, descriptors or not.
        return recogniseBook(missing, defaults).author == "Dead" ? 0 : 5;
    });
    EXPECT_EQ(status, 0) << "1, 4: taken for a book; 2: another error; 3: the head does not say; 5: missing not Dead";
}

struct HtmlCase
{
    // Used as the test name, so letters and digits only and no duplicates.
    const char* name;
    RecognitionSettings settings;
    std::string file;
    BookTitle expected;
};

// Leaves out the opening html tag, so that the cases can put different first lines before the same
// body.
const std::string htmlBody = "<head><title>Rovurod</title></head>\r\n<body>\r\n<h1>War and Peace</h1>\r\n\r\n"
                             "<p>The text.</p>\r\n</body></html>\r\n";
const std::string htmlBook = "<html>\r\n" + htmlBody;
// Once the tags are gone the first line is blank, which puts the author first: the text of the
// title tag becomes the author and that of the h1 the title.
const BookTitle htmlRecognised {"Rovurod", "", "War and Peace"};
// Read as plain text, the '<' at the start means author first. Line one is the author, line two
// the series, and lines three and four are joined to the title.
const BookTitle htmlAsText {"<html>", "<head><title>Rovurod</title></head>", "<body> - <h1>War and Peace</h1>"};

RecognitionSettings detection(HtmlDetection how, TitleOrder order = TitleOrder::Automatic)
{
    return {.titleOrder = order, .htmlDetection = how};
}

// The kinds of detection grow stricter. AnyTag accepts a doctype line, HtmlPrefix needs "<html"
// but lets attributes follow, and HtmlTag needs the closing '>' straight after it. Case does not
// matter: "<HTML" passes HtmlPrefix and "<HtMl>" passes HtmlTag.
std::vector<HtmlCase> htmlCases()
{
    using namespace std::string_literals;
    const std::string withAttribute = "<html lang=\"ru\">\r\n" + htmlBody;
    const BookTitle attributeAsText {
        "<html lang=\"ru\">", "<head><title>Rovurod</title></head>", "<body> - <h1>War and Peace</h1>"};
    const std::string doctype = "<!DOCTYPE html>\r\n" + htmlBook;
    // Four lines follow the doctype before the blank one, but a block takes three at most after
    // the author, so the h1 line is not part of the title.
    const BookTitle doctypeAsText {"<!DOCTYPE html>", "<html>", "<head><title>Rovurod</title></head> - <body>"};
    // An empty expected book is not an "Empty" entry: the file had text, but nothing was left of
    // it without its tags. In LineOfTagsOnlyIsBlank the line of br and hr ends the block, which
    // keeps "Text" out of the title.
    return {
        {"AnyTagFindsHtml", detection(HtmlDetection::AnyTag), htmlBook, htmlRecognised},
        {"HtmlPrefixFindsHtml", detection(HtmlDetection::HtmlPrefix), htmlBook, htmlRecognised},
        {"HtmlTagFindsHtml", detection(HtmlDetection::HtmlTag), htmlBook, htmlRecognised},
        {"OffReadsTagsAsText", detection(HtmlDetection::Off), htmlBook, htmlAsText},
        {"NameFirstHtml", detection(HtmlDetection::HtmlTag, TitleOrder::NameFirst), htmlBook,
            {"War and Peace", "", "Rovurod"}},
        {"AttributePassesAnyTag", detection(HtmlDetection::AnyTag), withAttribute, htmlRecognised},
        {"AttributePassesHtmlPrefix", detection(HtmlDetection::HtmlPrefix), withAttribute, htmlRecognised},
        {"AttributeFailsHtmlTag", detection(HtmlDetection::HtmlTag), withAttribute, attributeAsText},
        {"DoctypePassesAnyTag", detection(HtmlDetection::AnyTag), doctype, htmlRecognised},
        {"DoctypeFailsHtmlPrefix", detection(HtmlDetection::HtmlPrefix), doctype, doctypeAsText},
        {"DoctypeFailsHtmlTag", detection(HtmlDetection::HtmlTag), doctype, doctypeAsText},
        {"MixedCasePassesHtmlTag", detection(HtmlDetection::HtmlTag), "<HtMl>\r\n" + htmlBody, htmlRecognised},
        {"UnclosedHtmlAlonePassesHtmlPrefix", detection(HtmlDetection::HtmlPrefix), "<HTML", {"", "", ""}},
        {"ThreeLettersFailHtmlPrefix", detection(HtmlDetection::HtmlPrefix), "<HTM", {"<HTM", "", ""}},
        {"FourLettersFailHtmlTag", detection(HtmlDetection::HtmlTag), "<html", {"<html", "", ""}},
        {"ZeroByteFailsTheTest", detection(HtmlDetection::HtmlTag), "<HT\0L>\r\nWar\r\n\r\n"s, {"<HT\0L>"s, "", "War"}},
        {"NoLessThanSignNoHtml", detection(HtmlDetection::AnyTag), "War <b>and</b> Peace\r\n\r\nRovurod\r\n",
            {"Rovurod", "", "War <b>and</b> Peace"}},
        {"UnclosedTagSwallowsTheRest", detection(HtmlDetection::HtmlTag), "<html>\r\n<title Rovurod\r\nWar\r\n",
            {"", "", ""}},
        {"TagOpenAtLineEndDropsOnlyThatLine", detection(HtmlDetection::HtmlTag),
            "<html>\r\nRovurod <a\r\nhref=\"x\">War\r\n\r\n", {"Rovurod ", "", "href=\"x\">War"}},
        {"LineOfTagsOnlyIsBlank", detection(HtmlDetection::HtmlTag),
            "<html>\r\n<p>Saga</p>\r\n<p>War</p>\r\n<br>  <hr>\r\n<p>Text</p>\r\n", {"Saga", "", "War"}},
        {"TagsOnlyGiveEmptyTexts", detection(HtmlDetection::HtmlTag), "<html>\r\n<body>\r\n</body></html>\r\n",
            {"", "", ""}},
        {"CharacterReferencesStay", detection(HtmlDetection::HtmlTag),
            "<html>\r\n<p>Tom &amp; Jerry</p>\r\n<p>War&nbsp;2</p>\r\n", {"Tom &amp; Jerry", "", "War&nbsp;2"}},
    };
}

class RecognitionOfHtml : public ::testing::TestWithParam<HtmlCase>
{
protected:
    TempDirectory m_dir;
};

TEST_P(RecognitionOfHtml, RecognisesTheBook)
{
    const std::string path = m_dir.write("book.html", GetParam().file);
    EXPECT_EQ(recogniseBook(path, GetParam().settings), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Files, RecognitionOfHtml, ::testing::ValuesIn(htmlCases()),
    [](const auto& info) { return std::string(info.param.name); });

// Has no expected book, because the cases all have to come out as the same one.
struct EncodingCase
{
    const char* name;
    RecognitionSettings settings;
    std::string file;
};

// One name of six letters in the DOS, KOI8-R and Windows encodings. The byte values differ
// throughout, so text decoded with the wrong table cannot pass for the right one.
const std::string dosName = "\x8F\xE3\xE8\xAA\xA8\xAD";
const std::string koiName = "\xF0\xD5\xDB\xCB\xC9\xCE";
const std::string winName = "\xCF\xF3\xF8\xEA\xE8\xED";

TEST_F(BookRecognitionTest, RecognisedTextsAreIn1251)
{
    // HTML is read as Windows text by default, whatever titleEncoding says, so the first HTML case
    // passes with Dos set. With htmlAlwaysWindows off the set encoding counts again. The last case
    // shows that the flag does nothing unless the file was taken for HTML.
    const std::vector<EncodingCase> cases = {
        {"dos", {.titleEncoding = TitleEncoding::Dos}, "War\r\n\r\n" + dosName + "\r\n"},
        {"koi8-r", {.titleEncoding = TitleEncoding::Koi8r}, "War\r\n\r\n" + koiName + "\r\n"},
        {"windows", {.titleEncoding = TitleEncoding::Windows}, "War\r\n\r\n" + winName + "\r\n"},
        {"dot split in dos", {.titleEncoding = TitleEncoding::Dos}, dosName + ". War\r\n"},
        {"html always windows", {.titleEncoding = TitleEncoding::Dos}, "<html>\r\n<p>" + winName + "</p>\r\nWar\r\n"},
        {"html not always windows", {.titleEncoding = TitleEncoding::Dos, .htmlAlwaysWindows = false},
            "<html>\r\n<p>" + dosName + "</p>\r\nWar\r\n"},
        {"html not always windows in koi8-r", {.titleEncoding = TitleEncoding::Koi8r, .htmlAlwaysWindows = false},
            "<html>\r\n<p>" + koiName + "</p>\r\nWar\r\n"},
        {"always windows needs html",
            {.htmlDetection = HtmlDetection::Off, .titleEncoding = TitleEncoding::Dos, .htmlAlwaysWindows = true},
            " " + dosName + "\r\nWar\r\n"},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.write("encoded.txt", c.file);
        EXPECT_EQ(recogniseBook(path, c.settings), (BookTitle {winName, "", "War"}));
    }
}

TEST_F(BookRecognitionTest, TitleAndSeriesAreConvertedToo)
{
    // One file puts the name in all three places and also needs the number moved and the closing
    // stop removed, so conversion is checked together with both steps.
    const std::string path = m_dir.write("dos.txt", dosName + " 2\r\n" + dosName + "\r\n\r\n" + dosName + ".\r\n");
    EXPECT_EQ(
        recogniseBook(path, {.titleEncoding = TitleEncoding::Dos}), (BookTitle {winName, winName, "2 - " + winName}));
}

// Every setting and every kind of junk must give one ordinary result: no crash, no hang, no special entry.
TEST_F(BookRecognitionTest, BinaryJunkYieldsABook)
{
    // A fixed seed, and a generator whose sequence the C++ standard lays down, give the same junk
    // on each run, so a failure can be repeated.
    std::mt19937 random(20240601);
    std::vector<std::string> files;
    for (const std::size_t size : {1u, 7u, 300u, 5000u, 70000u}) {
        std::string junk;
        for (std::size_t i = 0; i < size; ++i)
            junk.push_back(static_cast<char>(random() & 0xFF));
        // A file that starts with an end mark, or consists of a single CR, would rightly be
        // "Empty" and break the check below. Another first byte rules that out.
        junk[0] = static_cast<char>(junk[0] == '\x1A' || junk[0] == '\r' ? 'x' : junk[0]);
        files.push_back(junk);
        // The same junk again with '<' in front, as the tests for HTML need that character before
        // they can find anything.
        junk[0] = '<';
        files.push_back(junk);
    }
    // Long runs of one character strain single steps: tags that never close, zeros as text, a
    // closed tag with loose '>' behind it, full stops for the dot split and quotes for their
    // removal.
    files.push_back(std::string(9000, '<'));
    files.push_back(std::string(9000, '\0'));
    files.push_back(std::string("<").append(9000, '>'));
    files.push_back(std::string(9000, '.'));
    files.push_back(std::string(9000, '"'));

    for (const TitleOrder order :
        {TitleOrder::AuthorFirst, TitleOrder::NameFirst, TitleOrder::Automatic, TitleOrder::Smart}) {
        for (const HtmlDetection html :
            {HtmlDetection::Off, HtmlDetection::AnyTag, HtmlDetection::HtmlPrefix, HtmlDetection::HtmlTag}) {
            for (const TitleEncoding encoding : {TitleEncoding::Dos, TitleEncoding::Windows, TitleEncoding::Koi8r}) {
                // Filled by position, so the values must stay in the order in which the struct
                // declares its fields. The last one, htmlAlwaysWindows, is on with AnyTag and off
                // otherwise, which covers both values without another loop.
                const RecognitionSettings settings {order, html, encoding, html == HtmlDetection::AnyTag};
                for (std::size_t f = 0; f < files.size(); ++f) {
                    // Names the file and the settings in a failure, which could not be told apart
                    // otherwise among 15 files under 48 settings.
                    SCOPED_TRACE(::testing::Message() << "file " << f << " order " << int(order) << " html "
                                                      << int(html) << " encoding " << int(encoding));
                    const std::string path = m_dir.write("junk.bin", files[f]);
                    const BookTitle book = recogniseBook(path, settings);
                    EXPECT_NE(book.author, "Dead");
                    EXPECT_NE(book.author, "Empty");
                    // A line end closes a text, CR bytes are dropped and the end mark ends the
                    // book, so none of the three can be left inside one, however the junk falls.
                    for (const std::string* text : {&book.author, &book.series, &book.title}) {
                        EXPECT_EQ(text->find('\n'), std::string::npos) << "a text never holds a line end";
                        EXPECT_EQ(text->find('\r'), std::string::npos);
                        EXPECT_EQ(text->find('\x1A'), std::string::npos);
                    }
                }
            }
        }
    }
}

} // namespace
