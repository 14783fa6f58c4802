// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/Fb2Head.h"
#include "ZipFixture.h"

#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <string>

using namespace vellora;
using vellora::test::fb2Document;

namespace {

// utf8 in the named encoding, by ICU's converters.
std::string encodedIn(std::string_view utf8, const char* encoding)
{
    // UTF-8 needs at most two bytes of UTF-16 for each of its own, and the single-byte encodings
    // need fewer, so four for one plus 16 leaves room to spare.
    std::string out(utf8.size() * 4 + 16, '\0');
    // ICU functions return at once when the status they are given already holds a failure, so it
    // has to start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    // The target encoding comes first, then the source.
    const int32_t length = ucnv_convert(encoding, "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
        static_cast<int32_t>(utf8.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // On failure the length isn't used, since after an overflow ICU reports the size it would have
    // needed; the result is then empty.
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// The parts stand here as first, middle, last, while the expected author is "Бунин Иван
// Алексеевич": the reader has to put the last name in front.
const std::string Bunin = "<author><first-name>Иван</first-name><middle-name>Алексеевич</middle-name>"
                          "<last-name>Бунин</last-name></author>";

// Changes only the encoding's name in the declaration. The bytes stay UTF-8 until encodedIn
// converts them.
std::string declared(std::string_view encoding, std::string_view titleInfo)
{
    std::string document = fb2Document(titleInfo);
    // The 5 is the length of "utf-8". The text has to occur in what fb2Document returns: if find
    // gave npos, replace would throw std::out_of_range.
    document.replace(document.find("utf-8"), 5, encoding);
    return document;
}

// The info is compared for every outcome, so a case that isn't Read gives {} and thereby demands
// empty fields.
struct HeadCase
{
    const char* name;
    std::string document;
    Fb2Head::Outcome outcome;
    Fb2TitleInfo info;
};

std::ostream& operator<<(std::ostream& out, const HeadCase& c)
{
    return out << c.name;
}

class Fb2HeadCases : public ::testing::TestWithParam<HeadCase>
{
};

// A failed reading must hand out nothing it met on the way: DamagedHead has a last name X before
// the fault, yet its author is expected to be empty.
TEST_P(Fb2HeadCases, ReadsTheFieldsOfTheFirstTitleInfo)
{
    const HeadCase& c = GetParam();
    const Fb2Head head = readFb2Head(c.document);
    EXPECT_EQ(head.outcome, c.outcome);
    EXPECT_EQ(head.info.author, c.info.author);
    EXPECT_EQ(head.info.series, c.info.series);
    EXPECT_EQ(head.info.number, c.info.number);
    EXPECT_EQ(head.info.title, c.info.title);
}

using Outcome = Fb2Head::Outcome;
// Built from Bunin while the program starts up, so it must stay below it: globals of one source
// file are initialised in the order they are written.
const std::string TitleInfo = Bunin + "<book-title>Тёмные аллеи</book-title><sequence name=\"Рассказы\" number=\"2\"/>";
const Fb2TitleInfo Read {"Бунин Иван Алексеевич", "Рассказы", "2", "Тёмные аллеи"};

// The two names are separate because the document's spelling and the converter's may differ, as in
// "cp866" read from bytes made by "ibm-866".
std::string encodedDocument(const char* declaration, const char* converter)
{
    return encodedIn(declared(declaration, TitleInfo), converter);
}

// The converters named with LE or BE write no byte order mark, so the caller passes it. The
// declaration says only "UTF-16", which leaves the byte order to the mark.
std::string utf16(const char* converter, std::string_view mark)
{
    std::string document = declared("UTF-16", TitleInfo);
    return std::string(mark) + encodedIn(document, converter);
}

// The encoding cases all expect the same Read value. Empty name parts add no space, so the author
// with only a first name is "Max", and a nickname counts only when no name part is left. The first
// sequence is taken even without a number; the 3 of the second isn't borrowed. &#1041; is decimal
// and &#x443; hexadecimal, giving "Бу". Input whose FictionBook root is never recognised, an
// unknown encoding included, is NotFictionBook; a fault, or a missing title-info, after that root
// is Unreadable.
INSTANTIATE_TEST_SUITE_P(Heads, Fb2HeadCases,
    ::testing::Values(HeadCase {"Utf8", fb2Document(TitleInfo), Outcome::Read, Read},
        HeadCase {"NoDeclarationIsUtf8",
            fb2Document(TitleInfo).substr(fb2Document(TitleInfo).find('\n') + 1), Outcome::Read, Read},
        HeadCase {"Windows1251", encodedDocument("windows-1251", "windows-1251"), Outcome::Read, Read},
        HeadCase {"Koi8r", encodedDocument("KOI8-R", "KOI8-R"), Outcome::Read, Read},
        HeadCase {"Ibm866", encodedDocument("IBM866", "ibm-866"), Outcome::Read, Read},
        HeadCase {"Cp866", encodedDocument("cp866", "ibm-866"), Outcome::Read, Read},
        HeadCase {"Iso88595", encodedDocument("ISO-8859-5", "ISO-8859-5"), Outcome::Read, Read},
        HeadCase {"Utf16LittleEndian", utf16("UTF-16LE", "\xFF\xFE"), Outcome::Read, Read},
        HeadCase {"Utf16BigEndian", utf16("UTF-16BE", "\xFE\xFF"), Outcome::Read, Read},
        HeadCase {"FirstOfSeveralAuthors",
            fb2Document("<author><last-name>Ильф</last-name><first-name>Илья</first-name></author>"
                        "<author><last-name>Петров</last-name><first-name>Евгений</first-name></author>"
                        "<book-title>Двенадцать стульев</book-title>"),
            Outcome::Read, {"Ильф Илья", "", "", "Двенадцать стульев"}},
        HeadCase {"EmptyPartsLeftOut",
            fb2Document("<author><first-name>Max</first-name><middle-name/><last-name> </last-name>"
                        "<nickname>mx</nickname></author><book-title>T</book-title>"),
            Outcome::Read, {"Max", "", "", "T"}},
        HeadCase {"NicknameOnly",
            fb2Document("<author><nickname>  Lord   Ruthven </nickname></author><book-title>Vampire</book-title>"),
            Outcome::Read, {"Lord Ruthven", "", "", "Vampire"}},
        HeadCase {"NoAuthor", fb2Document("<book-title>Anonymous</book-title>"), Outcome::Read,
            {"", "", "", "Anonymous"}},
        HeadCase {"SequenceWithoutNumber",
            fb2Document("<book-title>A</book-title><sequence name=\"Saga\"/><sequence name=\"Other\" number=\"3\"/>"),
            Outcome::Read, {"", "Saga", "", "A"}},
        HeadCase {"EntitiesAndCharacterReferences",
            fb2Document("<author><last-name>Smith &amp; Sons</last-name></author>"
                        "<book-title>&#1041;&#x443;&lt;&gt;&quot;</book-title><sequence name=\"A &amp; B\"/>"),
            Outcome::Read, {"Smith & Sons", "A & B", "", "Бу<>\""}},
        HeadCase {"CdataAndWhiteSpace",
            fb2Document("<book-title>\n  Война\t\tи <![CDATA[мир <1>]]>\r\n </book-title>"), Outcome::Read,
            {"", "", "", "Война и мир <1>"}},
        HeadCase {"ATitleInfoLaterInADocumentInfoIsNotTaken",
            fb2Document("<book-title>First</book-title>") + "<title-info><book-title>Second</book-title></title-info>",
            Outcome::Read, {"", "", "", "First"}},
        HeadCase {"PrefixedRoot",
            "<?xml version=\"1.0\"?><fb:FictionBook xmlns:fb=\"http://www.gribuser.ru/xml/fictionbook/2.0\">"
            "<fb:description><fb:title-info><fb:book-title>P</fb:book-title></fb:title-info></fb:description>"
            "</fb:FictionBook>",
            Outcome::Read, {"", "", "", "P"}},
        HeadCase {"HtmlIsNoFictionBook", "<html><head><title>x</title></head></html>", Outcome::NotFictionBook, {}},
        HeadCase {"TextIsNoFictionBook", "War and Peace\r\n\r\nRovurod\r\n", Outcome::NotFictionBook, {}},
        HeadCase {"DamagedHead",
            "<?xml version=\"1.0\"?><FictionBook><description><title-info><author><last-name>X</first-name>",
            Outcome::Unreadable, {}},
        HeadCase {"UnclosedDescription",
            "<?xml version=\"1.0\"?><FictionBook><description><title-info><book-title>Cut", Outcome::Unreadable,
            {}},
        HeadCase {"DescriptionWithoutTitleInfo",
            "<?xml version=\"1.0\"?><FictionBook><description><document-info/></description><body/></FictionBook>",
            Outcome::Unreadable, {}},
        HeadCase {"UnknownEncoding", declared("x-no-such-encoding", TitleInfo), Outcome::NotFictionBook, {}}));

TEST(Fb2Head, StopsAtTheEndOfTheTitleInfo)
{
    // A body of 4 MiB, and garbage after it: neither is read.
    const std::string document
        = fb2Document("<book-title>Short</book-title>", "<body>" + std::string(4 << 20, 'x') + "</bo<<dy>");
    // Counts the bytes handed to the reader, which is what the test measures; at is the place in
    // the document.
    std::size_t given = 0;
    std::size_t at = 0;
    // The reader pulls its input through this function. It gets at most size bytes a call, and 0
    // once the document is used up. The captures are references, so document and the counters must
    // outlive the reading.
    const XmlInput input = [&](char* buffer, int size) {
        const std::size_t count = std::min<std::size_t>(document.size() - at, static_cast<std::size_t>(size));
        std::copy_n(document.data() + at, count, buffer);
        at += count;
        given += count;
        return static_cast<int>(count);
    };
    const Fb2Head head = readFb2Head(input);
    EXPECT_EQ(head.outcome, Fb2Head::Outcome::Read);
    EXPECT_EQ(head.info.title, "Short");
    // The document is over 4 MiB, so staying below 64 KiB shows that the body wasn't read. The
    // margin allows for a reader that fetches blocks and so runs somewhat past the title-info.
    EXPECT_LT(given, std::size_t {64 * 1024});
}

TEST(Fb2Head, ReadsNoMoreThanItsBound)
{
    // A title-info that never ends: the reading gives up at the bound.
    const std::string document = "<?xml version=\"1.0\"?><FictionBook><description><title-info><annotation>";
    std::size_t given = 0;
    // Fills the whole buffer on each call, first with the document's opening and then with 'a' for
    // ever. It never reports an end, so only the reader's own bound can stop the reading.
    const XmlInput input = [&](char* buffer, int size) {
        const std::size_t count = static_cast<std::size_t>(size);
        for (std::size_t i = 0; i < count; ++i)
            buffer[i] = given + i < document.size() ? document[given + i] : 'a';
        given += count;
        return static_cast<int>(count);
    };
    EXPECT_EQ(readFb2Head(input).outcome, Fb2Head::Outcome::Unreadable);
    // Counts what was handed out, not what was parsed, so the last request has to keep within the
    // bound as well.
    EXPECT_LE(given, Fb2HeadLimit);
}

TEST(Fb2Head, LoadsNoExternalEntity)
{
    // One entity points to a local file, the other to a network address on this machine; both are
    // used in the middle of the title.
    const std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE FictionBook [<!ENTITY xxe SYSTEM "
                                 "\"file:///etc/hostname\"><!ENTITY net SYSTEM \"http://127.0.0.1:9/x\">]>\n"
                                 "<FictionBook><description><title-info><book-title>A&xxe;&net;B</book-title>"
                                 "</title-info></description></FictionBook>";
    // Entities the document declares are never looked up: a reference to one is a fault of the document, which
    // is then filed by its name, and nothing is read from the file or the network.
    const Fb2Head head = readFb2Head(document);
    EXPECT_EQ(head.outcome, Fb2Head::Outcome::Unreadable);
    // The "A" in front of the first reference must not come through as a title.
    EXPECT_EQ(head.info.title, "");
}

TEST(Fb2Head, ExpandsNoEntityPastItsBound)
{
    // Each entity refers ten times to the one before it, starting from the three bytes of a0. So
    // a1 stands for 30 bytes, a2 for 300, and a9 for 3 * 10^9, from a document of well under a
    // kilobyte or two.
    std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE FictionBook [<!ENTITY a0 \"lol\">";
    for (int i = 1; i < 10; ++i) {
        document += "<!ENTITY a" + std::to_string(i) + " \"";
        // For i = 1 this writes "&a0;" ten times as the value of a1.
        for (int k = 0; k < 10; ++k)
            document += "&a" + std::to_string(i - 1) + ";";
        document += "\">";
    }
    document += "]>\n<FictionBook><description><title-info><book-title>&a9;</book-title></title-info>"
                "</description></FictionBook>";
    const Fb2Head head = readFb2Head(document);
    // Ends as any other fault in the head does: no title, not even a part of the expansion.
    EXPECT_EQ(head.outcome, Fb2Head::Outcome::Unreadable);
    EXPECT_EQ(head.info.title, "");
}

} // namespace
