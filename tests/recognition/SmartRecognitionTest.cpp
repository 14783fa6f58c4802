// SPDX-License-Identifier: GPL-3.0-or-later

#include "recognition/BookRecognition.h"

#include "Encoded.h"
#include "Heads.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vellora;
using vellora::test::encoded;
using vellora::test::nameOf;
using vellora::test::TempDirectory;
using vellora::test::withCrLf;

namespace {

// Runs recogniseBook with the Smart title order over files written to a temporary directory. The
// first suite writes each head of a table in four code pages and with both line endings, reads it
// with the encoding given or guessed, and checks the Smart book, then whether the Automatic order
// agrees. The second suite writes heads that may not be text and checks when the book comes from
// the file name instead, and that missing and empty files keep their special entries. The tables
// hold their expected books in UTF-8, and this helper turns them into 1251, the page in which
// results are compared.
BookTitle win(const BookTitle& utf8)
{
    // The result is 1251 whatever page the file was written in, so one expected value serves every
    // reading of a head.
    return {encoded(utf8.author, CodePage::Cp1251), encoded(utf8.series, CodePage::Cp1251),
        encoded(utf8.title, CodePage::Cp1251)};
}

// Enough Russian text after the head for its code page to be guessed as well as given.
const std::string body = "\n\nЭто начало книги: в нём немало русских слов, и по ним видно, какая это кодировка.\n";

// One row of the table of heads. The flags at the end only choose which comparisons run; the head
// and the Smart book are the case itself.
struct HeadCase
{
    // Also becomes part of the gtest test name, so it has to be unique in the table and made of
    // ASCII letters and digits.
    const char* name;
    // In UTF-8, lines ending in LF; the book's text follows.
    std::string head;
    // In UTF-8.
    BookTitle smart;
    // Whether the automatic order files the head the same: a form it already reads, or one that stays whole.
    bool asAutomatic;
    // The head holds a character that neither 866 nor KOI8-R has (an em dash).
    bool only1251 = false;
};

// Books are given as author, series, title. "Пушкин А.С. Капитанская дочка" splits after the last
// initial, and the stop stays with the author; a doubled stop there loses one. With "А.С. Пушкин.
// Повести" and a second line, the rest of the first line becomes the series and the second line
// the title. A head that starts with a space is an author-first one, and the space does not reach
// the author.
const std::vector<HeadCase> headCases = {
    {"InitialsBeforeTheSurname", "А.С. Пушкин. Капитанская дочка\n", {"А.С. Пушкин", "", "Капитанская дочка"}, false},
    {"SpacedInitialsBeforeTheSurname", "А. С. Пушкин. Капитанская дочка\n", {"А. С. Пушкин", "", "Капитанская дочка"},
        false},
    {"InitialsAfterTheSurname", "Пушкин А.С. Капитанская дочка\n", {"Пушкин А.С.", "", "Капитанская дочка"}, false},
    {"SpacedInitialsAfterTheSurname", "Пушкин А. С. Капитанская дочка\n", {"Пушкин А. С.", "", "Капитанская дочка"},
        false},
    {"OneInitialAfterTheSurname", "Пушкин А. Капитанская дочка\n", {"Пушкин А.", "", "Капитанская дочка"}, false},
    {"DoubledStopAfterTheInitials", "Пушкин А.С.. Капитанская дочка\n", {"Пушкин А.С.", "", "Капитанская дочка"},
        false},
    {"LatinInitialsBeforeTheSurname", "J.R.R. Tolkien. The Hobbit\n", {"J.R.R. Tolkien", "", "The Hobbit"}, false},
    {"LatinInitialsAfterTheSurname", "Tolkien J.R.R. The Hobbit\n", {"Tolkien J.R.R.", "", "The Hobbit"}, false},
    {"LatinSpacedInitialsAfterTheSurname", "Tolkien J. R. R. The Hobbit\n", {"Tolkien J. R. R.", "", "The Hobbit"},
        false},
    {"LatinDoubledStop", "Tolkien J.R.R.. The Hobbit\n", {"Tolkien J.R.R.", "", "The Hobbit"}, false},
    {"InitialsInAnAuthorFirstLine", " Пушкин А.С. Капитанская дочка\n", {"Пушкин А.С.", "", "Капитанская дочка"},
        false},
    {"InitialsThenASecondLine", "А.С. Пушкин. Повести\nКапитанская дочка\n",
        {"А.С. Пушкин", "Повести", "Капитанская дочка"}, false},
    {"DashAfterAName", "Иван Бунин - Темные аллеи\n", {"Иван Бунин", "", "Темные аллеи"}, false},
    {"EmDashAfterAName", "Иван Бунин — Темные аллеи\n", {"Иван Бунин", "", "Темные аллеи"}, false, true},
    {"DashAfterInitialsAndSurname", "И.А. Бунин - Темные аллеи\n", {"И.А. Бунин", "", "Темные аллеи"}, false},
    {"DashAfterSurnameAndInitials", "Бунин И.А. - Темные аллеи\n", {"Бунин И.А.", "", "Темные аллеи"}, false},
    {"DashAfterSpacedInitials", "Бунин И. А. - Темные аллеи\n", {"Бунин И. А.", "", "Темные аллеи"}, false},
    {"DashAfterThreeWords", "Иван Алексеевич Бунин - Темные аллеи\n", {"Иван Алексеевич Бунин", "", "Темные аллеи"},
        false},
    {"DashAfterAHyphenatedSurname", "Салтыков-Щедрин - Сказки\n", {"Салтыков-Щедрин", "", "Сказки"}, false},
    {"LatinDash", "Mark Twain - Tom Sawyer\n", {"Mark Twain", "", "Tom Sawyer"}, false},
    {"DashInAnAuthorFirstLine", " Иван Бунин - Темные аллеи\n", {"Иван Бунин", "", "Темные аллеи"}, false},
    // The forms that stay as the automatic order files them.
    {"PlainDotSplit", "Толстой. Война и мир\n", {"Толстой", "", "Война и мир"}, true},
    {"PlainDotSplitAuthorFirst", " Толстой. Война и мир\n", {"Толстой", "", "Война и мир"}, true},
    {"InitialsOpeningATitleWithNoOtherStop", "А.С. Пушкин\n\nСтихи\n", {"Стихи", "", "А.С. Пушкин"}, true},
    {"InitialsOfTheAuthorLineLoseTheLastStop", "Капитанская дочка\n\nПушкин А.С.\n",
        {"Пушкин А.С", "", "Капитанская дочка"}, true},
    {"StopWithoutASpaceAfterTheInitials", "Пушкин А.С. Война.и.мир\n\nТолстой\n",
        {"Толстой", "", "Пушкин А.С. Война.и.мир"}, true},
    {"SmallLetterIsNoInitial", "Пушкин а.с. Капитанская дочка\n\nАвтор\n",
        {"Автор", "", "Пушкин а.с. Капитанская дочка"}, true},
    {"DashInsideATitle", "Война и мир - том первый\n\nТолстой Л.Н.\n", {"Толстой Л.Н", "", "Война и мир - том первый"},
        true},
    {"EmDashInsideATitle", "Война и мир — том первый\n\nТолстой Л.Н.\n",
        {"Толстой Л.Н", "", "Война и мир — том первый"}, true, true},
    {"DashAfterWordsInCapitals", "ВОЙНА И МИР - ТОМ 1\n\nТолстой\n", {"Толстой", "", "ВОЙНА И МИР - ТОМ 1"}, true},
    {"DashAfterFourWords", "Лев Николаевич Толстой Граф - Война\n\nАвтор\n",
        {"Автор", "", "Лев Николаевич Толстой Граф - Война"}, true},
    {"DashWithNothingAfterIt", "Иван Бунин - \n\nАвтор\n", {"Автор", "", "Иван Бунин - "}, true},
    {"HyphenWithoutSpacesIsNoDash", "Иван Бунин-Темные аллеи\n\nАвтор\n", {"Автор", "", "Иван Бунин-Темные аллеи"},
        true},
    {"DashInATwoLineBlock", "Иван Бунин - Темные аллеи\nРассказы\n\nАвтор\n",
        {"Автор", "Иван Бунин - Темные аллеи", "Рассказы"}, true},
    {"DashInAnAuthorFirstLineOfABlock", " Иван Бунин - Темные аллеи\nРассказы\n",
        {"Иван Бунин - Темные аллеи", "", "Рассказы"}, true},
    {"DotSplitBeforeADash", "Бунин. Иван - Темные аллеи\n", {"Бунин", "", "Иван - Темные аллеи"}, true},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of HeadCase.
// Without it a failing parameter would be printed as the raw bytes of the struct.
void PrintTo(const HeadCase& c, std::ostream* out)
{
    *out << c.name;
}

// Pairs the page a file is written in with the setting it is read under. The two are separate
// because under Auto the page has to be found from the bytes.
struct Reading
{
    CodePage page;
    TitleEncoding encoding;
};

// Each head in each code page, given by the settings and guessed.
const std::vector<Reading> readings = {
    {CodePage::Cp1251, TitleEncoding::Windows},
    {CodePage::Cp866, TitleEncoding::Dos},
    {CodePage::Koi8r, TitleEncoding::Koi8r},
    {CodePage::Cp1251, TitleEncoding::Auto},
    {CodePage::Cp866, TitleEncoding::Auto},
    {CodePage::Koi8r, TitleEncoding::Auto},
    {CodePage::Utf8, TitleEncoding::Auto},
};

// gtest builds a new fixture for each head, so the heads do not share a directory.
class SmartHeads : public ::testing::TestWithParam<HeadCase>
{
protected:
    TempDirectory m_dir;
};

TEST_P(SmartHeads, AreFiledInEveryCodePage)
{
    const HeadCase& c = GetParam();
    for (const Reading& reading : readings) {
        // Such a head could not be written in the other two pages. Three of the seven readings
        // remain: 1251 given, 1251 guessed and UTF-8 guessed.
        if (c.only1251 && reading.page != CodePage::Cp1251 && reading.page != CodePage::Utf8)
            continue;
        for (const bool crLf : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                << nameOf(reading.page) << " encoding " << int(reading.encoding) << (crLf ? " CR LF" : " LF"));
            // The head and the body are encoded together, so the whole file is in one page, as the
            // guess needs.
            const std::string bytes = encoded(c.head + body, reading.page);
            // CR is put in after encoding. That works on bytes because in all four pages the byte
            // 0x0A is only ever a line feed.
            const std::string path = m_dir.write("book.txt", crLf ? withCrLf(bytes) : bytes);
            const BookTitle smart
                = recogniseBook(path, {.titleOrder = TitleOrder::Smart, .titleEncoding = reading.encoding});
            // EXPECT rather than ASSERT, so one failing page does not hide the results of the
            // others.
            EXPECT_EQ(smart, win(c.smart));
            const BookTitle automatic
                = recogniseBook(path, {.titleOrder = TitleOrder::Automatic, .titleEncoding = reading.encoding});
            // Both directions are checked. A row marked false has to differ from the automatic
            // order, which shows that the case really exercises something the Smart order adds.
            if (c.asAutomatic)
                EXPECT_EQ(automatic, smart);
            else
                EXPECT_NE(automatic, smart) << "a form that the automatic order leaves unsplit";
        }
    }
}

// The last argument names each test after its row, so a failure shows the form of the head and not
// just an index.
INSTANTIATE_TEST_SUITE_P(
    Heads, SmartHeads, ::testing::ValuesIn(headCases), [](const auto& info) { return std::string(info.param.name); });

class SmartFileNames : public ::testing::Test
{
protected:
    TempDirectory m_dir;
};

// Only the order is set; the encoding keeps its default.
const RecognitionSettings smart {.titleOrder = TitleOrder::Smart};

// A head that is no text, as a damaged file or a binary one has.
const std::string binary = std::string("\x7F"
                                       "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0",
                               24)
    + "Пушкин. Стихи\n";

// Every file gets the same binary head, so any difference between the books can come only from the
// names.
TEST_F(SmartFileNames, GiveTheBookOfAHeadThatIsNoText)
{
    struct NameCase
    {
        // The bytes of the name on disk, extension included.
        std::string name;
        BookTitle book; // in UTF-8
    };
    // The extension is dropped before the name is split, but ".hidden" stays whole, and in "Пушкин
    // А. С. Капитанская дочка" the text after the last stop is not taken for an extension. A name
    // that does not split is the title in full under the author "Unknown". "Толстой. .txt" is such
    // a name, since nothing but a space would be left for the title.
    const std::vector<NameCase> cases = {
        {"Бунин Иван - Темные аллеи.txt", {"Бунин Иван", "", "Темные аллеи"}},
        {"Бунин Иван — Темные аллеи.txt", {"Бунин Иван", "", "Темные аллеи"}},
        {"Пушкин А.С. Капитанская дочка.bin", {"Пушкин А.С.", "", "Капитанская дочка"}},
        {"Пушкин А. С. Капитанская дочка.txt", {"Пушкин А. С.", "", "Капитанская дочка"}},
        {"А.С. Пушкин. Капитанская дочка.txt", {"А.С. Пушкин", "", "Капитанская дочка"}},
        {"Пушкин А.С.. Капитанская дочка.txt", {"Пушкин А.С.", "", "Капитанская дочка"}},
        {"Толстой. Война и мир.txt", {"Толстой", "", "Война и мир"}},
        {"Tolkien J.R.R. The Hobbit.doc", {"Tolkien J.R.R.", "", "The Hobbit"}},
        {"Война и мир - том первый.txt", {"Unknown", "", "Война и мир - том первый"}},
        {"damaged.txt", {"Unknown", "", "damaged"}},
        {"no extension", {"Unknown", "", "no extension"}},
        {"Пушкин А. С. Капитанская дочка", {"Пушкин А. С.", "", "Капитанская дочка"}},
        {".hidden", {"Unknown", "", ".hidden"}},
        {"Толстой. .txt", {"Unknown", "", "Толстой. "}},
        // Not UTF-8: a name in 1251 is taken in the code page it shows.
        {encoded("Пушкин А.С. Капитанская дочка", CodePage::Cp1251) + ".txt", {"Пушкин А.С.", "", "Капитанская дочка"}},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.write(c.name, binary);
        EXPECT_EQ(recogniseBook(path, smart), win(c.book));
        EXPECT_NE(recogniseBook(path, {}), win(c.book)) << "the automatic order reads the head";
    }
}

// Shows where a head stops being text: a zero byte within the first 512 bytes, or control bytes
// making up more than one in twenty.
TEST_F(SmartFileNames, AreTakenOnlyWhenTheHeadIsNoText)
{
    using namespace std::string_literals;
    // In 1251 this is 14 bytes, so the padding is 86 and a head made of both is 100 bytes long.
    // Control bytes replace padding one for one: 5 of 100 are exactly one in twenty and still
    // text, 6 are too many.
    const std::string text = encoded("Пушкин. Стихи\n", CodePage::Cp1251);
    const std::string padding(100 - text.size(), 'x');
    struct HeadCase
    {
        const char* name;
        std::string head;
        // True when the head is to be read, false when the file name gives the book.
        bool isText;
    };
    // The zero bytes need the s suffix, as a plain literal would end at the first one. The two
    // cases at the edge are built by length: 14 + 497 bytes put the zero at the 512th place, which
    // counts, and 14 + 498 put it at the 513th, which does not.
    const std::vector<HeadCase> cases = {
        {"a zero byte", text + "\0"s + padding.substr(1), false},
        {"a zero byte first", "\0"s + text, false},
        {"a zero byte at the 512th byte", text + std::string(511 - text.size(), 'x') + "\0"s, false},
        {"a zero byte past the first 512", text + std::string(512 - text.size(), 'x') + "\0"s, true},
        {"one control byte in twenty", text + std::string(5, '\x01') + padding.substr(5), true},
        {"more than one in twenty", text + std::string(6, '\x01') + padding.substr(6), false},
        {"escapes count", text + std::string(6, '\x1B') + padding.substr(6), false},
        {"tabs, line ends and form feeds do not count", text + "\t\t\r\n\f\f\f\t\r\n\f" + padding.substr(10), true},
        {"only the first 512 bytes count", text + std::string(512 - text.size(), 'x') + std::string(200, '\x01') + "\n",
            true},
    };
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The name splits into a book of its own, different from that of the head, so the result
        // tells which of the two was used.
        const std::string path = m_dir.write("Бунин Иван - Темные аллеи.txt", c.head);
        const BookTitle fromName = win({"Бунин Иван", "", "Темные аллеи"});
        // Whether a head is text must not depend on the encoding set.
        for (const TitleEncoding encoding :
            {TitleEncoding::Dos, TitleEncoding::Windows, TitleEncoding::Koi8r, TitleEncoding::Auto}) {
            SCOPED_TRACE(int(encoding));
            const BookTitle book = recogniseBook(path, {.titleOrder = TitleOrder::Smart, .titleEncoding = encoding});
            // The head is in 1251, so under Dos or Koi8r its letters are read as others. The
            // expected book is therefore taken from the default order under the same encoding and
            // not spelled out.
            if (c.isText)
                EXPECT_EQ(book, recogniseBook(path, {.titleEncoding = encoding}));
            else
                EXPECT_EQ(book, fromName);
        }
    }
}

// The name would split into an author and a title, yet a file that is missing or empty must not be
// filed under it.
TEST_F(SmartFileNames, LeaveTheSpecialEntriesAsTheyAre)
{
    // Has to be checked before the writes below, which create a file of this very name.
    const std::string missing = m_dir.pathOf("Бунин Иван - Темные аллеи.txt");
    EXPECT_EQ(recogniseBook(missing, smart).author, "Dead");
    EXPECT_EQ(recogniseBook(m_dir.write("Бунин Иван - Темные аллеи.txt", ""), smart).author, "Empty");
    // A file that begins with the end-of-file mark 0x1A counts as empty, although it has bytes.
    EXPECT_EQ(recogniseBook(m_dir.write("Бунин Иван - Темные аллеи.txt", "\x1A\0\0"), smart).author, "Empty");
}

} // namespace
