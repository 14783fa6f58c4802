// SPDX-License-Identifier: GPL-3.0-or-later

#include "TextScanner.h"
#include "TempDirectory.h"
#include "TextModeReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vellora;
using vellora::test::TempDirectory;

namespace {

// Checks SkipBlanks, SkipLineBlanks and ReadTextLine against exact bytes. The fixture writes each
// input to a new temporary file and opens its one shared reader on it, so a reference from an
// earlier call reads the latest input. The functions work together through that reader's position:
// a skipper takes the character it returns, and ReadTextLine is handed such a character as its
// first and reads on past the line end.
constexpr int Eof = TextModeReader::EndOfFile;

class TextScannerTest : public ::testing::Test
{
protected:
    TextModeReader& readerOver(const std::string& bytes)
    {
        // One reader serves every input, so the first call closes a reader that was not opened
        // yet.
        m_reader.close();
        const std::string path = m_dir.write("scan" + std::to_string(++m_files) + ".txt", bytes);
        // An EXPECT, since a gtest ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(m_reader.open(path));
        return m_reader;
    }

    TempDirectory m_dir;
    TextModeReader m_reader;
    int m_files = 0;
    // The lines read with this table are ASCII and are expected back unchanged, so those tests
    // show scanning apart from conversion.
    const ConversionTable m_windows = conversionTableFor(false, {.titleEncoding = TitleEncoding::Windows});
};

struct SkipCase
{
    const char* what;
    std::string bytes;
    bool htmlMode;
    // An int, so that EndOfFile stays apart from every byte; 0xA0 is expected as 160, not as a
    // negative char.
    int skipBlanks;
    int skipLineBlanks;
};

TEST_F(TextScannerTest, SkippersStopAtTheRightCharacter)
{
    // In the first case SkipBlanks passes both line ends and returns 'T', while SkipLineBlanks
    // stops at the first '\n'. A line end inside a tag belongs to the tag, so
    // "<a\nhref=\"x\">Title" gives 'T' from both. A tag that is never closed takes everything up
    // to the end.
    const std::vector<SkipCase> cases = {
        {"blanks over lines", "  \n\t\nT", false, 'T', '\n'},
        {"two spaces and a line end", "  \nX", false, 'X', '\n'},
        {"line end after a tab", "\t\r\nX", false, 'X', '\n'},
        {"nothing to skip", "Title", false, 'T', 'T'},
        {"empty file", "", false, Eof, Eof},
        {"blanks up to the end", " \t\n \n", false, Eof, '\n'},
        {"form feed is not blank", "\fX", false, '\f', '\f'},
        {"vertical tab is not blank", " \vX", false, '\v', '\v'},
        {"no-break space is not blank", "\xA0X", false, 0xA0, 0xA0},
        {"zero byte is not blank", std::string("\0X", 2), false, 0, 0},
        {"tag is ordinary text without HTML", "<p>T", false, '<', '<'},
        {"tags and blanks over lines", "<p>\n<b>Title", true, 'T', '\n'},
        {"tags on one line", "<p> <b>\tTitle", true, 'T', 'T'},
        {"tag with attributes over a line end", "<a\nhref=\"x\">Title", true, 'T', 'T'},
        {"line of tags only", "<body> </i>\nNext", true, 'N', '\n'},
        {"tag left open to the end", "<html>\n<title Rovurod", true, Eof, '\n'},
        {"unclosed tag alone", "<HTML", true, Eof, Eof},
        {"greater-than sign outside a tag", ">T", true, '>', '>'},
        {"empty tag", "<>T", true, 'T', 'T'},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SkipBlanks(readerOver(c.bytes), c.htmlMode), c.skipBlanks);
        // Opened afresh, because the skipper before it has already taken characters.
        EXPECT_EQ(SkipLineBlanks(readerOver(c.bytes), c.htmlMode), c.skipLineBlanks);
    }
}

TEST_F(TextScannerTest, SkippersAtTheEndKeepReturningTheEnd)
{
    for (const bool html : {false, true}) {
        SCOPED_TRACE(html);
        TextModeReader& reader = readerOver(" a \n<x");
        int steps = 0;
        // Without HTML the loop sees 'a', '<' and 'x' before the end, with HTML only 'a'. The
        // bound turns a skipper that never reports the end into a failure, not a hang.
        while (SkipBlanks(reader, html) != Eof)
            ASSERT_LT(++steps, 10);
        EXPECT_EQ(SkipBlanks(reader, html), Eof);
        EXPECT_EQ(SkipLineBlanks(reader, html), Eof);
    }
}

TEST_F(TextScannerTest, SkipperTakesTheCharacterItReturns)
{
    TextModeReader& reader = readerOver("  ab");
    EXPECT_EQ(SkipBlanks(reader, false), 'a');
    EXPECT_EQ(reader.next(), 'b');
}

struct LineCase
{
    const char* what;
    std::string bytes;
    bool htmlMode;
    std::string line;
    // What a second call returns; empty also when the input is used up, as the first character is
    // then EndOfFile.
    std::string nextLine;
};

TEST_F(TextScannerTest, ReadTextLineCollectsTheRestOfTheLine)
{
    // A tag left open ends with its line, so the next line starts as plain text: href="x">rest.
    // The eof mark hides "cd" from both calls; its literal is split because 'c' and 'd' would
    // otherwise be read as further hex digits of \x1A.
    const std::vector<LineCase> cases = {
        {"tags dropped", "Ti<i>tle</i> one\r\nnext", true, "Title one", "next"},
        {"tags kept without HTML", "Ti<i>tle</i> one\r\nnext", false, "Ti<i>tle</i> one", "next"},
        {"nothing trimmed", "a\t b  \t\nc", false, "a\t b  \t", "c"},
        {"no line end", "last line", false, "last line", ""},
        {"tag open at the line end", "Rovurod <a\nhref=\"x\">rest\n", true, "Rovurod ", "href=\"x\">rest"},
        {"greater-than sign outside a tag", "a>b\n", true, "a>b", ""},
        {"character references stay", "Tom &amp; Jerry&#33;\n", true, "Tom &amp; Jerry&#33;", ""},
        {"zero bytes stay", std::string("a\0b\n", 4), false, std::string("a\0b", 3), ""},
        {"lone CR inside the line", "a\rb\nc", false, "ab", "c"},
        {"line ends at the eof mark",
            "ab\x1A"
            "cd\n",
            false, "ab", ""},
        {"empty line", "\nnext", false, "", "next"},
        {"less-than sign is text without HTML", "a<b\n", false, "a<b", ""},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        TextModeReader& reader = readerOver(c.bytes);
        EXPECT_EQ(ReadTextLine(reader, reader.next(), c.htmlMode, m_windows), c.line);
        EXPECT_EQ(ReadTextLine(reader, reader.next(), c.htmlMode, m_windows), c.nextLine)
            << "the line end must be consumed, and no tag state carried over";
    }
}

TEST_F(TextScannerTest, ReadTextLineFromTheEndIsEmpty)
{
    TextModeReader& reader = readerOver("unread");
    EXPECT_EQ(ReadTextLine(reader, Eof, false, m_windows), "");
    EXPECT_EQ(reader.next(), 'u') << "nothing is taken after a first character of EndOfFile";
}

TEST_F(TextScannerTest, ReadTextLineConvertsOnlyAppendedBytes)
{
    const ConversionTable dos = conversionTableFor(false, {.titleEncoding = TitleEncoding::Dos});
    TextModeReader& reader = readerOver("\x8F\xE3\xE8\xAA\xA8\xAD \xF0\n");
    // ReadTextLine converts this first character as well (0x8F becomes 0xCF), so a skipper that
    // converted it too would have it converted twice.
    const int first = SkipBlanks(reader, false);
    EXPECT_EQ(first, 0x8F) << "the skipper returns the raw byte";
    EXPECT_EQ(ReadTextLine(reader, first, false, dos), "\xCF\xF3\xF8\xEA\xE8\xED \xB0");
}

struct LongLineCase
{
    const char* what;
    std::string line; // without its line end
    bool htmlMode;
    std::string expected;
};

TEST_F(TextScannerTest, ALineKeepsAtMostItsFirstBytesAndThenGoesOnAtTheNextLine)
{
    const std::size_t cap = MaxLineBytes;
    const std::string tag = "<b class=\"" + std::string(3 * cap, 't') + "\">";
    // In "ManyBuffersOver" cap - 2 bytes and "ab" fill the cap exactly, so "ab" must survive and
    // every 'y' must go.
    const std::vector<LongLineCase> cases = {
        {"OneUnderTheCap", std::string(cap - 1, 'z'), false, std::string(cap - 1, 'z')},
        {"ExactlyTheCap", std::string(cap, 'z'), false, std::string(cap, 'z')},
        {"OneOverTheCap", std::string(cap, 'z') + "y", false, std::string(cap, 'z')},
        {"ManyBuffersOver", std::string(cap - 2, 'z') + "ab" + std::string(5 * cap + 17, 'y'), false,
            std::string(cap - 2, 'z') + "ab"},
        // Tags are not kept, so they do not count; a tag that runs over the cap is passed over with the rest.
        {"TagsDoNotCount", tag + std::string(cap, 'z') + tag, true, std::string(cap, 'z')},
        {"CrsAreNotCounted", std::string(cap, '\r') + std::string(cap, 'z') + "\r\ry", false, std::string(cap, 'z')},
    };
    for (const LongLineCase& c : cases) {
        SCOPED_TRACE(c.what);
        TextModeReader& reader = readerOver(c.line + "\nnext line\n");
        EXPECT_EQ(ReadTextLine(reader, reader.next(), c.htmlMode, m_windows), c.expected);
        // Shows that the cut-off rest was consumed up to its line end and not returned as a line
        // of its own.
        EXPECT_EQ(ReadTextLine(reader, reader.next(), c.htmlMode, m_windows), "next line");
    }
}

TEST_F(TextScannerTest, ALongLineAtTheEndOfTheFileStopsThere)
{
    // Passing over the excess must stop at the eof mark too; otherwise the next character would be
    // the 'n' of "not read".
    TextModeReader& reader = readerOver(std::string(3 * MaxLineBytes, 'z') + "\x1A\nnot read");
    EXPECT_EQ(ReadTextLine(reader, reader.next(), false, m_windows), std::string(MaxLineBytes, 'z'));
    EXPECT_EQ(reader.next(), Eof);
}

} // namespace
