// SPDX-License-Identifier: GPL-3.0-or-later

#include "recognition/CodePageGuess.h"

#include "recognition/BookRecognition.h"

#include "Encoded.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vellora;
using vellora::test::allCodePages;
using vellora::test::encoded;
using vellora::test::nameOf;

namespace {

// Checks how the code page of a book's head is guessed from its raw bytes. Russian text stands
// here in UTF-8 and encoded() writes it in the page under test, so the page used for writing is
// the answer expected back. The guess is tried whole through guessCodePage, then its charset
// search alone through declaredCharset, and at the end readInAnotherCodePage sets it against a
// page fixed in the settings. Optional pages are compared as text through describe, so a failure
// prints page names, and a guess that declines reads "nothing".
std::string describe(const std::optional<CodePage>& page)
{
    return page ? nameOf(*page) : "nothing";
}

// Heads that every code page must be told by, one line or many, in small letters or in capitals.
const std::vector<std::pair<const char*, std::string>> russianHeads = {
    {"one line", "Толстой Л.Н. Война и мир\r\n"},
    {"a word", "Глава"},
    {"capitals", "ВОЙНА И МИР\r\n\r\nТОЛСТОЙ\r\n"},
    {"latin author", "John Fowles. Коллекционер"},
    {"ye and yo", "Ёжик в тумане. Ещё"},
    // Old DOS texts frame their titles with box drawing signs, and rule lines off with them.
    {"framed",
        "╔══════════════════════════════════╗\r\n"
        "║           Лев Толстой            ║\r\n"
        "║           Война и мир            ║\r\n"
        "╚══════════════════════════════════╝\r\n"},
    {"ruled",
        "────────────────────────────────────────\r\nВойна и мир\r\n"
        "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\r\n\r\nТолстой\r\n"},
    {"long",
        "Война и мир\r\n\r\nТолстой Лев Николаевич\r\n\r\nЧасть первая\r\n\r\n"
        "- Eh bien, mon prince. Gênes et Lucques ne sont plus que des apanages, des поместья, de la famille "
        "Buonaparte. Нет, я вам вперед говорю, если вы мне не скажете, что у нас война, если вы еще позволите "
        "себе защищать все гадости, все ужасы этого Антихриста (право, я верю, что он Антихрист) - я вас больше "
        "не знаю, вы уж не друг мой, вы уж не мой верный раб, как вы говорите.\r\n"},
};

TEST(CodePageGuess, TellsEachCodePageOfRussianText)
{
    // Eight heads in four pages and both modes make 64 guesses. Characters a page lacks, such as
    // the frame signs in 1251, reach the guess as the converter's substitute byte, so the Russian
    // letters have to settle it.
    for (const auto& [what, utf8] : russianHeads) {
        for (const CodePage page : allCodePages) {
            SCOPED_TRACE(std::string(what) + " in " + nameOf(page));
            const std::string head = encoded(utf8, page);
            EXPECT_EQ(describe(guessCodePage(head, false)), nameOf(page));
            EXPECT_EQ(describe(guessCodePage(head, true)), nameOf(page)) << "no charset: the letters decide";
        }
    }
}

struct GuessCase
{
    const char* what;
    std::string head;
    bool htmlMode;
    // Nullopt is an answer of its own: the head gives no ground for a guess, and no default page
    // may stand in for it.
    std::optional<CodePage> expected;
};

TEST(CodePageGuess, DecidesByMarkCharsetOrLetters)
{
    // The same words in two pages let a case set the declared page against the real bytes: koi8-r
    // declared over win must give Koi8r in HTML, but Cp1251 outside HTML, where the letters
    // decide.
    const std::string koi = encoded("Война и мир\r\n\r\nТолстой\r\n", CodePage::Koi8r);
    const std::string win = encoded("Война и мир\r\n\r\nТолстой\r\n", CodePage::Cp1251);
    const std::string koiHtml = "<html>\r\n<head><title>" + encoded("Толстой", CodePage::Koi8r) + "</title>";
    // The order of precedence under test is mark, then charset in HTML mode, then letters. UTF-8
    // has to survive small damage: one stray 0xFF, or a lone 0xD0, the first half of a two-byte
    // letter where the head was cut, must not turn the guess to a single-byte page. Plain ASCII
    // reads alike in all four pages and gives nothing.
    const std::vector<GuessCase> cases = {
        {"empty", "", false, std::nullopt},
        {"ascii only", "War and Peace\r\n\r\nRovurod\r\n", false, std::nullopt},
        {"ascii html", "<html>\r\n<h1>War</h1>\r\n", true, std::nullopt},
        {"byte order mark decides", "\xEF\xBB\xBF" + win, false, CodePage::Utf8},
        {"byte order mark alone", "\xEF\xBB\xBF", false, CodePage::Utf8},
        {"ill-formed byte in utf-8", "Война и мир\xFF\r\n\r\nТолстой Лев Николаевич\r\n", false, CodePage::Utf8},
        {"character that 1251 lacks", "Война и мир Ⅱ 日本\r\n\r\nТолстой\r\n", false, CodePage::Utf8},
        {"cut inside its last character", "Война и мир\r\n\r\nТолстой\xD0", false, CodePage::Utf8},
        {"charset decides in html", "<html><head><meta charset=\"koi8-r\">" + win, true, CodePage::Koi8r},
        {"charset of content type",
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">" + koi, true,
            CodePage::Cp1251},
        {"charset ignored outside html", "<meta charset=\"koi8-r\">" + win, false, CodePage::Cp1251},
        {"unknown charset leaves it to the letters", "<meta charset=\"iso-8859-5\">" + koi, true, CodePage::Koi8r},
        {"charset in the text is no charset", "charset=cp866 " + koi, true, CodePage::Koi8r},
        {"html without charset", koiHtml + "\r\n<h1>" + encoded("Война и мир", CodePage::Koi8r) + "</h1>", true,
            CodePage::Koi8r},
        {"charset=utf-8", "<meta charset=utf-8>" + koiHtml, true, CodePage::Utf8},
    };
    for (const GuessCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(guessCodePage(c.head, c.htmlMode)), describe(c.expected));
    }
}

TEST(CodePageGuess, FindsTheCharsetInATag)
{
    // An unknown name is passed over and the search goes on, so iso-8859-5 followed by koi8 gives
    // Koi8r. A name has to match whole: windows-1251x is no match, though windows-1251 ended by
    // the end of the head is. The padded heads bound the search: a 23-byte tag after 1000 blanks
    // is found, one after 1100 is not.
    const std::vector<std::pair<std::string, std::optional<CodePage>>> cases = {
        {"<meta charset=\"utf-8\">", CodePage::Utf8},
        {"<META CHARSET=UTF-8>", CodePage::Utf8},
        {"<meta content=\"text/html; charset=koi8-r\" http-equiv=\"Content-Type\">", CodePage::Koi8r},
        {"<meta charset = 'cp866' >", CodePage::Cp866},
        {"<meta charset=ibm866/>", CodePage::Cp866},
        {"<meta\r\n  charset=\"x-cp1251\">", CodePage::Cp1251},
        {"<meta charset=\"iso-8859-5\"><meta charset=\"koi8\">", CodePage::Koi8r},
        {"<meta charset=\"windows-1251x\">", std::nullopt},
        {"<meta charset=\"iso-8859-5\">", std::nullopt},
        {"<meta charset>", std::nullopt},
        {"<meta charset=", std::nullopt},
        {"<meta charset=\"windows-1251", CodePage::Cp1251},
        {"charset=utf-8", std::nullopt},
        {"<p>a</p> charset=utf-8 <b>", std::nullopt},
        {"<p title=\"charsets\">", std::nullopt},
        {"<meta data-charset=\"koi8-r\">", std::nullopt},
        {"<meta x=1 charset=koi8-r>", CodePage::Koi8r},
        {"<meta\tcharset\t=\tkoi8-r>", CodePage::Koi8r},
        {std::string(1100, ' ') + "<meta charset=\"koi8-r\">", std::nullopt},
        {std::string(1000, ' ') + "<meta charset=\"koi8-r\">", CodePage::Koi8r},
        {"", std::nullopt},
    };
    for (const auto& [head, expected] : cases) {
        SCOPED_TRACE(head);
        EXPECT_EQ(describe(declaredCharset(head)), describe(expected));
    }
}

// Under a fixed code page, whether the guess reads a head otherwise: yes for each other page, no for the page
// itself, nothing to say under Auto or for an ASCII head; an HTML head is read as Windows while HTML always
// Windows is ticked.
TEST(CodePageGuess, TellsWhetherAFixedCodePageReadsAHeadAsTheGuessWould)
{
    const std::string head = "Толстой Л.Н. Война и мир\r\n\r\nТолстой Лев Николаевич\r\n";
    const std::pair<TitleEncoding, CodePage> fixedPages[] = {{TitleEncoding::Dos, CodePage::Cp866},
        {TitleEncoding::Windows, CodePage::Cp1251}, {TitleEncoding::Koi8r, CodePage::Koi8r}};
    for (const auto& [encoding, fixed] : fixedPages) {
        RecognitionSettings settings;
        settings.titleEncoding = encoding;
        for (const CodePage written : {CodePage::Cp866, CodePage::Cp1251, CodePage::Koi8r, CodePage::Utf8}) {
            SCOPED_TRACE(std::string(nameOf(fixed)) + " reading " + nameOf(written));
            // An empty optional equals neither true nor false, so these checks also demand that an
            // answer is given.
            EXPECT_EQ(readInAnotherCodePage(encoded(head, written), settings), written != fixed);
        }
        EXPECT_EQ(readInAnotherCodePage("Tolstoy. War and peace\r\n", settings), std::nullopt);
    }
    RecognitionSettings automatic;
    automatic.titleEncoding = TitleEncoding::Auto;
    EXPECT_EQ(readInAnotherCodePage(encoded(head, CodePage::Utf8), automatic), std::nullopt);

    // Left at its defaults: the first check below counts on htmlAlwaysWindows being on, the second
    // on a title encoding that fixes a page other than 1251. The HTML mode is not passed in; it
    // has to be recognised from the head itself.
    RecognitionSettings dos;
    const std::string html = "<HTML><title>" + encoded(head, CodePage::Cp1251);
    EXPECT_EQ(readInAnotherCodePage(html, dos), false) << "HTML is read as Windows";
    dos.htmlAlwaysWindows = false;
    EXPECT_EQ(readInAnotherCodePage(html, dos), true);
}

} // namespace
