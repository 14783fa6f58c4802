// SPDX-License-Identifier: GPL-3.0-or-later

#include "recognition/BookRecognition.h"

#include "Encoded.h"
#include "Heads.h"
#include "TempDirectory.h"
#include "TextModeReader.h"
#include "TextScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vellora;
using vellora::test::allCodePages;
using vellora::test::encoded;
using vellora::test::nameOf;
using vellora::test::TempDirectory;
using vellora::test::withCrLf;

namespace {

// Runs the whole recognition on files written to a temporary directory, to see that the guessed
// code page leads to the right book. One yardstick is the same text written in 1251 and read under
// the fixed Windows setting; the other is expected texts spelled out. Results are 1251 bytes
// whatever the file was written in, with the author first and the title last in BookTitle. File
// names are reused, so a file has to be recognised before the next one is written. The last two
// tests hold the fixed settings apart from the guess and check that Auto scans raw bytes.
const RecognitionSettings guessing {.titleEncoding = TitleEncoding::Auto};
const RecognitionSettings windows {.titleEncoding = TitleEncoding::Windows};

// 1251 bytes of a text given in UTF-8.
std::string win(const std::string& utf8)
{
    return encoded(utf8, CodePage::Cp1251);
}

// Begins with a line feed, so a layout that ends its last line before it gets a blank line between
// head and body.
const std::string body = "\nЭто начало книги: в нём немало русских слов, и по ним видно, какая это кодировка.\n";

// Book heads of every layout that recognition knows, in UTF-8, with Cyrillic texts.
const std::vector<std::pair<const char*, std::string>> layouts = {
    {"name first", "Война и мир\n\nТолстой Л.Н.\n" + body},
    {"dot split", "Толстой. Война и мир\n" + body},
    {"dot split alone", "Толстой. Война и мир"},
    {"author first", " Толстой\n\nВойна и мир\n\n" + body},
    {"author first dot split with a second line", " Толстой. Война\nи мир\n" + body},
    {"volume number", "Дюна IV\nБог-император Дюны\n\nГерберт Фрэнк\n" + body},
    {"three lines", "Сага\nЧасть первая\nНачало\n\nАвтор Неизвестный\n" + body},
    {"quotes and full stop", "\"Война\"\n\n\"Толстой\".\n" + body},
    {"capitals", "ВОЙНА И МИР\n\nТОЛСТОЙ Л.Н.\n" + body},
    {"yo", "Ёлки-палки\n\nЁжиков Ё.\n" + body},
    {"html", "<html>\n<head><title>Толстой</title></head>\n<body>\n<h1>Война и мир</h1>\n\n<p>" + body + "</p>\n"},
    {"html of two lines", "<html>\n<h1>Дюна 2</h1>\n<h2>Мессия Дюны</h2>\n\n<p>Герберт</p>\n<p>" + body + "</p>\n"},
};

class GuessedEncodingTest : public ::testing::Test
{
protected:
    TempDirectory m_dir;
};

// The same book in any of the four code pages comes out as it does in 1251 read as 1251.
TEST_F(GuessedEncodingTest, EveryLayoutReadsAsThe1251FileReadsAsWindows)
{
    for (const auto& [what, utf8] : layouts) {
        for (const bool crLf : {false, true}) {
            const std::string lines = crLf ? withCrLf(utf8) : utf8;
            const BookTitle expected = recogniseBook(m_dir.write("windows.txt", win(lines)), windows);
            // Stops the test here, because two empty results would agree below and prove nothing.
            ASSERT_FALSE(expected.title.empty()) << what;
            for (const CodePage page : allCodePages) {
                SCOPED_TRACE(std::string(what) + " in " + nameOf(page) + (crLf ? " with CR LF" : ""));
                EXPECT_EQ(recogniseBook(m_dir.write("book.txt", encoded(lines, page)), guessing), expected);
            }
        }
    }
}

struct HeadCase
{
    std::string what;
    std::string file;
    BookTitle expected;
};

TEST_F(GuessedEncodingTest, HeadsGiveTheir1251Texts)
{
    using namespace std::string_literals;
    const std::string bom = "\xEF\xBB\xBF";
    // Holds neither the opening html tag nor a charset; the cases put them in front, so the same
    // KOI8-R bytes are told once by declaration and once by letters.
    const std::string koiHtmlBody = encoded("<head><title>Толстой</title></head>\r\n<body>\r\n<h1>Война и мир</h1>\r\n"
                                            "\r\n<p>Текст.</p>\r\n",
        CodePage::Koi8r);
    const std::string longLine(3 * MaxLineBytes, 'x');
    // Some expected values traced: the three bytes of a character that 1251 lacks give one
    // question mark, as does a single ill-formed 0xFF. Yo at 0xF0 in 866 comes out as 0xA8, its
    // 1251 code, while DosToWin would give 0xB0. After the run of line feeds the guess has to wait
    // for the first letters, as the buffer read first is plain ASCII. The s suffix keeps the zero
    // byte, at which a plain literal would end.
    std::vector<HeadCase> cases = {
        {"ascii only", "War\r\n\r\nRovurod\r\n", {"Rovurod", "", "War"}},
        {"byte order mark is no part of the text", bom + " Автор. Название\r\n", {win("Автор"), "", win("Название")}},
        {"html after a byte order mark", bom + "<html>\r\n<head><title>Автор</title></head>\r\n<h1>Книга</h1>\r\n",
            {win("Автор"), "", win("Книга")}},
        {"blank lines after a byte order mark", bom + "\r\n\r\n", {"", "", ""}},
        {"ill-formed utf-8 becomes question marks", "Война\xFF и мир\r\n\r\nТолстой Лев Николаевич\r\n",
            {win("Толстой Лев Николаевич"), "", win("Война? и мир")}},
        {"character that 1251 lacks", "Война и мир Ⅱ\r\n\r\nТолстой Лев Николаевич\r\n",
            {win("Толстой Лев Николаевич"), "", win("Война и мир ?")}},
        {"signs that 1251 has", "«Война» — №1\r\n\r\nТолстой Лев Николаевич\r\n",
            {win("Толстой Лев Николаевич"), "", win("«Война» — №1")}},
        {"html with a charset, whatever html always windows says",
            "<html>\r\n<meta charset=\"koi8-r\">\r\n" + koiHtmlBody, {win("Толстой"), "", win("Война и мир")}},
        {"html without a charset", "<html>\r\n" + koiHtmlBody, {win("Толстой"), "", win("Война и мир")}},
        {"html whose charset is utf-8",
            "<html>\r\n<meta charset=utf-8>\r\n<title>Чехов</title>\r\n<h1>Три сестры</h1>\r\n",
            {win("Чехов"), "", win("Три сестры")}},
        {"texts after an ascii first buffer",
            std::string(2 * TextModeReader::BufferSize, '\n') + encoded("Война\n\nТолстой\n", CodePage::Koi8r),
            {win("Война"), "", win("Толстой")}},
        {"866 yo as a character", encoded("Ёлки\r\n\r\nЁжиков\r\n" + body, CodePage::Cp866),
            {"\xA8\xE6\xE8\xEA\xEE\xE2", "", "\xA8\xEB\xEA\xE8"}},
        {"zero bytes stay", "Война\0 и мир\r\n\r\nТолстой\r\n"s,
            {win("Толстой"), "", win("Война") + "\0"s + win(" и мир")}},
    };
    std::string longBody;
    while (longBody.size() < 3000)
        longBody += body;
    for (const CodePage page : allCodePages) {
        const std::string pageName = nameOf(page);
        cases.push_back({"one line in " + pageName, encoded("Толстой. Война и мир\r\n", page),
            {win("Толстой"), "", win("Война и мир")}});
        cases.push_back({"long in " + pageName, encoded("Война и мир\r\n\r\nТолстой Лев\r\n" + longBody, page),
            {win("Толстой Лев"), "", win("Война и мир")}});
    }
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(recogniseBook(m_dir.write("book.txt", c.file), guessing), c.expected);
    }
}

TEST_F(GuessedEncodingTest, AFileOfAByteOrderMarkAloneIsEmpty)
{
    // Byte 0x1A ends the text, so what follows it is not read as a title and both files count as
    // empty: the author field says Empty and the path stands in for the title.
    for (const std::string& file : {std::string("\xEF\xBB\xBF"), std::string("\xEF\xBB\xBF\x1A text")}) {
        const std::string path = m_dir.write("bom.txt", file);
        // Set to zero for each file, so a call that leaves it alone fails the check. The bytes
        // from 0x1A on are counted too: the second file gives 9.
        std::size_t bytesRead = 0;
        EXPECT_EQ(recogniseBook(path, guessing, &bytesRead), (BookTitle {"Empty", "", path}));
        EXPECT_EQ(bytesRead, file.size());
    }
}

TEST_F(GuessedEncodingTest, ALineOfUtf8KeepsItsBoundInBytes)
{
    std::string line;
    // Each letter takes two bytes in UTF-8, which makes the line twice as long as the bound.
    for (std::size_t i = 0; i < MaxLineBytes; ++i)
        line += "Я";
    const BookTitle book = recogniseBook(m_dir.write("long.txt", line + "\r\n"), guessing);
    // The bound is on the bytes of the file, so a line of two-byte characters keeps half as many characters.
    EXPECT_EQ(book, (BookTitle {"", "", std::string(MaxLineBytes / 2, '\xDF')}));
}

// What the guess brings must not reach the fixed code pages: a byte order mark and a charset are bytes there.
TEST_F(GuessedEncodingTest, FixedCodePagesTakeNeitherMarkNorCharset)
{
    const std::string bom = "\xEF\xBB\xBF";
    const std::string koiName = encoded("Толстой", CodePage::Koi8r);
    const std::string html = "<html>\r\n<meta charset=\"koi8-r\">\r\n<p>" + koiName + "</p>\r\nWar\r\n";
    // Under Dos the mark is converted by the block rule like other bytes: 0xEF + 0x10 = 0xFF, 0xBB
    // - 0x30 = 0x8B and 0xBF - 0x30 = 0x8F.
    const std::vector<std::pair<RecognitionSettings, BookTitle>> cases = {
        // The mark is the first character: not a blank, so the line is a title line and its dot split applies.
        {windows, {bom + " Author", "", "Title"}},
        {{.titleEncoding = TitleEncoding::Dos}, {"\xFF\x8B\x8F Author", "", "Title"}},
    };
    for (const auto& [settings, expected] : cases)
        EXPECT_EQ(recogniseBook(m_dir.write("bom.txt", bom + " Author. Title\r\n"), settings), expected);
    // Nor is UTF-8 taken for what it is: its bytes are 1251 there, as they always were.
    EXPECT_EQ(recogniseBook(m_dir.write("utf8.txt", "Война\r\n\r\nТолстой\r\n"), windows),
        (BookTitle {"Толстой", "", "Война"}));
    // Under html always windows the KOI8-R bytes stay as they are; with it off, the chosen code page applies.
    EXPECT_EQ(recogniseBook(m_dir.write("koi.html", html), {.titleEncoding = TitleEncoding::Dos}),
        (BookTitle {koiName, "", "War"}));
    // Choosing KOI8-R changes nothing while htmlAlwaysWindows keeps its default: the bytes pass
    // through, and the name comes out as koiName, not as its 1251 letters.
    EXPECT_EQ(recogniseBook(m_dir.write("koi.html", html), {.titleEncoding = TitleEncoding::Koi8r}),
        (BookTitle {koiName, "", "War"}));
}

TEST(GuessedEncodingScanner, LinesAreReadAsRawBytesWhateverTheHtmlSetting)
{
    // The guess needs the bytes as the file has them, so under Auto the table must be the one of
    // the Windows setting, with htmlAlwaysWindows on or off and in either mode.
    const ConversionTable& windowsTable = conversionTableFor(false, windows);
    for (const bool htmlMode : {false, true}) {
        for (const bool alwaysWindows : {false, true}) {
            const RecognitionSettings settings {
                .titleEncoding = TitleEncoding::Auto, .htmlAlwaysWindows = alwaysWindows};
            EXPECT_EQ(conversionTableFor(htmlMode, settings), windowsTable);
        }
    }
    // The Auto tables were found equal to windowsTable above, so this one loop shows that they too
    // leave each byte as it is.
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(windowsTable[b], b);
}

} // namespace
