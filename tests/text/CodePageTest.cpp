// SPDX-License-Identifier: GPL-3.0-or-later

#include "text/CodePage.h"
#include "text/Cp1251.h"

#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <string>
#include <vector>

using vellora::characterOf;
using vellora::CodePage;
using vellora::cp1251ToUnicode;
using vellora::toCp1251;

namespace {

// Checks the code page tables and the conversion to 1251, byte by byte and with whole texts. A
// table of eight-bit pages drives the first two tests. One holds characterOf against ICU, an
// independent source, and the other takes characterOf as the measure for toCp1251, so a wrong
// table shows first in the comparison with ICU. The last test compares texts with bytes written
// out by hand, through both the returning and the in-place conversion.
struct Page
{
    CodePage page;
    const char* icuName;
};

// UTF-8 has no place here: its bytes from 0x80 up are only parts of characters, so they cannot be
// compared one at a time.
const Page eightBitPages[] = {
    {CodePage::Cp866, "ibm-866"},
    {CodePage::Cp1251, "windows-1251"},
    {CodePage::Koi8r, "KOI8-R"},
};

// An ICU build may come without some converters. ucnv_open gives null on failure, which ucnv_close
// accepts, so both outcomes take the same path.
bool icuHas(const char* icuName)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(icuName, &status);
    ucnv_close(converter);
    return U_SUCCESS(status);
}

// The character ICU finds for one byte in a code page (all of them lie in the Basic Multilingual Plane).
char32_t icuCharacter(const char* icuName, unsigned char byte)
{
    UErrorCode status = U_ZERO_ERROR;
    UChar out[4];
    const char in = static_cast<char>(byte);
    // UTF-16LE names its byte order, so ICU writes no byte order mark and out[0] is the character
    // itself; reading it as a UChar presumes a little-endian machine. The length counts bytes, so
    // 2 means one UTF-16 unit.
    const int32_t length
        = ucnv_convert("UTF-16LE", icuName, reinterpret_cast<char*>(out), sizeof(out), &in, 1, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(length, 2);
    return out[0];
}

TEST(CodePage, EveryByteStandsForTheCharacterIcuFinds)
{
    for (const Page& p : eightBitPages) {
        SCOPED_TRACE(p.icuName);
        if (!icuHas(p.icuName))
            GTEST_SKIP() << "ICU lacks the converter " << p.icuName;
        // From 0x80 only: ICU's IBM tables swap three control codes of the ASCII half (0x1A, 0x1C, 0x7F), which
        // every code page here keeps as they are.
        for (int b = 0x80; b < 256; ++b) {
            // 1251 leaves 0x98 unassigned; it stands for U+0098 here so that no byte is lost.
            if (p.page == CodePage::Cp1251 && b == 0x98)
                continue;
            EXPECT_EQ(characterOf(p.page, static_cast<unsigned char>(b)),
                icuCharacter(p.icuName, static_cast<unsigned char>(b)))
                << "byte " << b;
        }
    }
}

TEST(CodePage, EveryByteBecomesItsCharacterIn1251OrAQuestionMark)
{
    for (const Page& p : eightBitPages) {
        SCOPED_TRACE(p.icuName);
        for (int b = 0; b < 256; ++b) {
            SCOPED_TRACE(b);
            // Built by count, so that byte 0 gives a string of one character and not an empty one.
            const std::string converted = toCp1251(std::string(1, static_cast<char>(b)), p.page);
            ASSERT_EQ(converted.size(), 1u);
            const auto out = static_cast<unsigned char>(converted[0]);
            // A "?" from the upper half passes only if 1251 lacks the character; other results
            // must decode to the same one. Byte 0x8F of 866 is U+041F, becomes 0xCF, and 0xCF
            // decodes to U+041F again.
            const char32_t character = characterOf(p.page, static_cast<unsigned char>(b));
            if (b < 0x80)
                EXPECT_EQ(out, b);
            else if (out == '?')
                EXPECT_EQ(vellora::cp1251FromUnicode(character), '?') << "1251 has the character";
            else
                EXPECT_EQ(cp1251ToUnicode(out), character);
        }
    }
}

struct ConversionCase
{
    const char* what;
    CodePage page;
    std::string text;
    std::string cp1251;
};

TEST(CodePage, ConvertsTextsTo1251)
{
    using namespace std::string_literals;
    // In the ill-formed case 0xD0 0x9F is one letter, 0xCF, while 0xFF and the lone lead 0xD0 give
    // a "?" each. The s suffix keeps the text after a zero byte.
    const std::vector<ConversionCase> cases = {
        {"866 letters", CodePage::Cp866, "\x8F\xE3\xE8\xAA\xA8\xAD", "\xCF\xF3\xF8\xEA\xE8\xED"},
        // Unlike the block rule of a DOS import, 866 Yo is 1251 Yo.
        {"866 yo", CodePage::Cp866, "\xF0\xA6 \xF1\xAB\xAA\xA0", "\xA8\xE6 \xB8\xEB\xEA\xE0"},
        {"866 box drawing and signs", CodePage::Cp866, "\xC9\xCD\xBB \xFC\xFF\xF8", "??? \xB9\xA0\xB0"},
        {"koi8-r letters", CodePage::Koi8r, "\xF0\xD5\xDB\xCB\xC9\xCE", "\xCF\xF3\xF8\xEA\xE8\xED"},
        {"koi8-r yo", CodePage::Koi8r, "\xB3 \xA3", "\xA8 \xB8"},
        {"koi8-r box drawing and signs", CodePage::Koi8r, "\x80\x81\x9A\xBF\x9D", "??\xA0\xA9?"},
        {"1251 stays", CodePage::Cp1251, "\xCF\xF3\xF8\x98\xFF", "\xCF\xF3\xF8\x98\xFF"},
        {"utf-8", CodePage::Utf8, "Пушкин Ёж", "\xCF\xF3\xF8\xEA\xE8\xED \xA8\xE6"},
        {"utf-8 beyond 1251", CodePage::Utf8, "Čapek 日本", "?apek ??"},
        {"ill-formed utf-8", CodePage::Utf8, "\xD0\x9F\xFF\xD0", "\xCF??"},
        {"ascii and zero bytes stay", CodePage::Koi8r, "A.\"b\"\0 2\t"s, "A.\"b\"\0 2\t"s},
        {"empty", CodePage::Cp866, "", ""},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toCp1251(c.text, c.page), c.cp1251);
        // The in-place form changes its argument, so it works on a copy.
        std::string inPlace = c.text;
        vellora::convertToCp1251(inPlace, c.page);
        EXPECT_EQ(inPlace, c.cp1251);
    }
}

} // namespace
