// SPDX-License-Identifier: GPL-3.0-or-later

#include "recognition/BookHead.h"
#include "TempDirectory.h"
#include "TextModeReader.h"
#include "recognition/BookRecognition.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vellora;
using vellora::test::TempDirectory;

namespace {

// Checks that recognising a book from a BookHead, whose first buffer was read beforehand, gives
// the same result as recognising it from the path alone. A table of file contents, many of them
// built around the edge of a buffer, is run under several settings and path types, and both the
// book and the count of bytes read are compared. The other tests follow the life of a head: read()
// opens it and takes in one buffer, and recognition or clear() closes it. A pipe and a missing
// file must end in a special entry instead of a hang.
struct HeadCase
{
    const char* name;
    std::string bytes;
};

std::vector<HeadCase> headCases()
{
    // These 30 bytes set the sums below, which count on a 4096-byte buffer: "exactly one buffer"
    // is 4066 line ends plus this block, and in "end mark in the second buffer" 4095 line ends and
    // an x put the mark at offset 4096.
    const std::string block = "Author Name\r\nSeries 2\r\nTitle\r\n";
    // Some literals are split after \x1A and \x7F because the A or E that follows is a hex digit
    // and would be read as part of the escape. The length 10 keeps the three zero bytes of "no
    // text", which would otherwise end the string.
    return {
        {"short head", block + "body\r\n"},
        {"empty", ""},
        {"only CRs past the first buffer", std::string(5000, '\r')},
        {"end mark first",
            "\x1A"
            "Author\r\n"},
        {"end mark in the second buffer",
            std::string(4095, '\n')
                + "x\x1A"
                  "Author\r\n"},
        {"exactly one buffer", std::string(4096 - block.size(), '\n') + block},
        {"head beyond the first buffer", std::string(6000, '\n') + block + std::string(9000, 'b')},
        {"blank line across the buffer end", std::string(4094, 'a') + "\r\n\r\n" + block},
        {"one long line", std::string(20000, 'w')},
        {"lone CRs to the end", "Title\rAuthor\r" + std::string(10000, 'x')},
        {"html", "<html><head><title>Author</title></head>\n<body>\n<h1>Title</h1>\n"},
        {"leading tab", "\tAuthor\r\n\r\nTitle\r\n"},
        {"no text",
            std::string("\x7F"
                        "ELF\x02\x01\x01\0\0\0",
                10)
                + block},
        {"no text after a long first line", std::string(480, 'w') + std::string(30, '\x01') + block},
    };
}

// Fields left out keep their defaults, so the first entry is recognition as it comes. Designated
// initialisers must follow the order in which the struct declares its fields.
const RecognitionSettings everySetting[] = {
    {},
    {.titleOrder = TitleOrder::AuthorFirst, .htmlDetection = HtmlDetection::AnyTag},
    {.titleOrder = TitleOrder::NameFirst, .htmlDetection = HtmlDetection::Off, .titleEncoding = TitleEncoding::Koi8r},
    {.htmlDetection = HtmlDetection::HtmlPrefix, .titleEncoding = TitleEncoding::Windows, .htmlAlwaysWindows = false},
    {.titleOrder = TitleOrder::Smart, .titleEncoding = TitleEncoding::Auto},
};

bool sameBook(const BookTitle& a, const BookTitle& b)
{
    return a.author == b.author && a.series == b.series && a.title == b.title;
}

class BookHeadTest : public ::testing::Test
{
protected:
    TempDirectory m_dir;
};

// A head read ahead must yield the book and read the bytes that recognition alone would: the first buffer is
// taken over, never read again, and reading goes on from it where a head is longer.
TEST_F(BookHeadTest, RecognitionFromAHeadReadAheadIsTheSameAndReadsNothingTwice)
{
    for (const HeadCase& c : headCases()) {
        const std::string path = m_dir.write(std::string(c.name) + ".txt", c.bytes);
        for (const PathType type : {PathType::Unknown, PathType::RegularFile}) {
            for (const RecognitionSettings& settings : everySetting) {
                SCOPED_TRACE(std::string(c.name) + (type == PathType::RegularFile ? " (listed)" : ""));
                std::size_t alone = 0;
                const BookTitle expected = recogniseBook(path, settings, &alone, type);
                // A new head for each pass, since recognition leaves the last one closed.
                BookHead head;
                head.read(path, type);
                std::size_t ahead = 0;
                const BookTitle got = recogniseBook(path, head, settings, &ahead);
                EXPECT_TRUE(sameBook(got, expected)) << got.author << " / " << got.title;
                // Equal counts prove that the buffer read ahead is counted once and not read a
                // second time.
                EXPECT_EQ(ahead, alone);
                EXPECT_FALSE(head.reader().isOpen());
            }
        }
    }
}

TEST_F(BookHeadTest, AHeadReadAheadThatIsNoTextGivesTheBookOfTheFilesName)
{
    // The length 4 keeps the leading zeros. The text after them would split into "Other" and
    // "Book", so a result taken from the content could not be mistaken for one taken from the
    // name.
    const std::string path = m_dir.write("Author - Title.bin", std::string("\0\0\0\x01", 4) + "Other. Book\r\n");
    BookHead head;
    head.read(path, PathType::RegularFile);
    EXPECT_TRUE(sameBook(recogniseBook(path, head, {.titleOrder = TitleOrder::Smart}), {"Author", "", "Title"}));
    EXPECT_FALSE(head.reader().isOpen());
}

TEST_F(BookHeadTest, ReadsOnlyTheFirstBuffer)
{
    const std::string path = m_dir.write("long.txt", std::string(100000, 'x'));
    BookHead head;
    head.read(path, PathType::RegularFile);
    ASSERT_TRUE(head.reader().isOpen());
    EXPECT_EQ(head.reader().bytesRead(), TextModeReader::BufferSize);
    head.clear();
    EXPECT_FALSE(head.reader().isOpen());
    // Cleared, it can be read again for another file.
    head.read(m_dir.write("short.txt", "Author\r\nTitle\r\n"), PathType::Unknown);
    // 8 bytes for "Author" with its line end and 7 for "Title" make 15: the count starts anew and
    // holds nothing of the long file.
    EXPECT_EQ(head.reader().bytesRead(), 15u);
}

// Whatever a listing said, a pipe never blocks the head's open or its read, and is no book.
TEST_F(BookHeadTest, PipeNeverBlocks)
{
    const std::string fifo = m_dir.pathOf("pipe.txt");
    // Nobody opens the other end, so a plain blocking open for reading would wait here for ever.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const PathType type : {PathType::Unknown, PathType::RegularFile}) {
        BookHead head;
        head.read(fifo, type);
        const BookTitle book = recogniseBook(fifo, head, RecognitionSettings {});
        EXPECT_TRUE(book.author == "Dead" || book.author == "Empty") << book.author;
    }
}

TEST_F(BookHeadTest, MissingFileIsDead)
{
    BookHead head;
    head.read(m_dir.pathOf("gone.txt"), PathType::RegularFile);
    EXPECT_FALSE(head.reader().isOpen());
    EXPECT_EQ(recogniseBook(m_dir.pathOf("gone.txt"), head, RecognitionSettings {}).author, "Dead");
}

} // namespace
