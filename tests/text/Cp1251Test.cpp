// SPDX-License-Identifier: GPL-3.0-or-later

#include "text/Cp1251.h"

#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using vellora::cp1251ToUtf8;
using vellora::utf8ToCp1251;
using vellora::utf8ToCp1251Exactly;

namespace {

// Tests 1251 in both directions. One table of UTF-8 inputs with their lenient results serves two
// tests: the first checks that result itself, the second derives from it whether the exact
// conversion must succeed or give nothing. Decoding is checked by a round trip of all 256 byte
// values and against ICU.
struct EncodeCase
{
    const char* what;
    std::string utf8;
    std::string cp1251;
};

std::vector<EncodeCase> encodeCases()
{
    using namespace std::string_literals;
    return {
        {"ascii", "/home/user/Books/war.txt", "/home/user/Books/war.txt"},
        {"question mark of its own", "why?", "why?"},
        {"empty", "", ""},
        {"zero byte", "a\0b"s, "a\0b"s},
        {"cyrillic", "Пушкин", "\xCF\xF3\xF8\xEA\xE8\xED"},
        {"yo and ukrainian letters", "ЁёЇїЄєҐґ", "\xA8\xB8\xAF\xBF\xAA\xBA\xA5\xB4"},
        {"signs of the upper half", "€№™…«»\u00A0", "\x88\xB9\x99\x85\xAB\xBB\xA0"},
        {"unassigned byte's own character", "\u0098", "\x98"},
        {"other C1 control", "\u0080", "?"},
        {"latin letter 1251 lacks", "é", "?"},
        {"chinese", "日本", "??"},
        {"outside the basic plane", "a\U0001F600b", "a?b"},
        {"stray continuation byte",
            "a\x80"
            "b",
            "a?b"},
        {"lead byte at the end", "ab\xD0", "ab?"},
        {"truncated sequence before ascii",
            "\xE2\x82"
            "A",
            "??A"},
        {"invalid lead bytes", "\xFF\xFE\xC0\xC1\xF5", "?????"},
        {"overlong slash", "\xC0\xAF", "??"},
        {"overlong three-byte form", "\xE0\x80\xAF", "???"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "?"},
        {"latin-1 bytes of a non-UTF-8 name", "caf\xE9.txt", "caf?.txt"},
    };
}

TEST(Cp1251, EncodesUtf8)
{
    for (const EncodeCase& c : encodeCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8ToCp1251(c.utf8), c.cp1251);
    }
}

TEST(Cp1251, EncodesExactlyOrNotAtAll)
{
    const auto questionMarks = [](const std::string& s) { return std::count(s.begin(), s.end(), '?'); };
    for (const EncodeCase& c : encodeCases()) {
        SCOPED_TRACE(c.what);
        // Every "?" of the lenient form that the input did not hold is a stand-in.
        const bool standsIn = questionMarks(c.cp1251) != questionMarks(c.utf8);
        // "why?" has one question mark on both sides and must convert; "é" has none before and one
        // after, so the result must be empty.
        EXPECT_EQ(utf8ToCp1251Exactly(c.utf8), standsIn ? std::nullopt : std::optional<std::string>(c.cp1251));
    }
}

TEST(Cp1251, EveryByteSurvivesARoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    // Byte 0x98 survives only because it passes through U+0098.
    const std::string utf8 = cp1251ToUtf8(all);
    EXPECT_EQ(utf8ToCp1251(utf8), all);
    // The round trip would also hold if both directions shared the same wrong mapping, so two
    // results are fixed here.
    EXPECT_EQ(cp1251ToUtf8("\x98"), "\xC2\x98");
    EXPECT_EQ(cp1251ToUtf8("\xCF\xF3\xF8\xEA\xE8\xED"), "Пушкин");
}

TEST(Cp1251, DecodesAsIcuDoes)
{
    UErrorCode status = U_ZERO_ERROR;
    // Opened only to learn whether ICU has the converter; ucnv_convert below finds its own by
    // name.
    UConverter* converter = ucnv_open("windows-1251", &status);
    if (U_FAILURE(status))
        GTEST_SKIP() << "ICU lacks the 1251 converter";
    for (int b = 0x80; b < 256; ++b) {
        if (b == 0x98)
            continue;
        SCOPED_TRACE(b);
        const char in = static_cast<char>(b);
        char out[8];
        // ICU functions do nothing when handed a status that already holds a failure, so each byte
        // starts afresh.
        status = U_ZERO_ERROR;
        const int32_t length = ucnv_convert("UTF-8", "windows-1251", out, sizeof(out), &in, 1, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        EXPECT_EQ(cp1251ToUtf8(std::string(1, in)), std::string(out, length));
    }
    ucnv_close(converter);
}

} // namespace
