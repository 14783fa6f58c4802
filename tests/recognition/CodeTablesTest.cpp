// SPDX-License-Identifier: GPL-3.0-or-later

#include "CodeTables.h"
#include "TextScanner.h"

#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vellora;

namespace {

// Checks the byte tables that carry text between 866, 1251 and KOI8-R, and the choice that
// conversionTableFor makes from the HTML mode and the settings. The upper halves are held against
// ICU's converters where a byte moves by its character, and against written-out numbers where it
// moves by rule. The last tests run strings and whole byte ranges through the chosen table, whose
// results are 1251 bytes. isPermutation can stop at the first repeat, because 256 entries without
// one must cover all 256 values.
bool isPermutation(const CodeTable& table)
{
    std::array<bool, 256> seen {};
    for (const unsigned char value : table) {
        if (seen[value])
            return false;
        seen[value] = true;
    }
    return true;
}

// The character of one byte in a code page, as ICU's converters know it; nullopt when it has none.
class IcuCodePage
{
public:
    // A failed open leaves m_converter null, which available() reports; character() hands the
    // converter to ICU without a check, so the tests ask first and skip if it is not there.
    explicit IcuCodePage(const char* name)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_converter.reset(ucnv_open(name, &status));
        if (U_FAILURE(status))
            m_converter.reset();
    }
    bool available() const { return m_converter != nullptr; }

    std::optional<UChar> character(unsigned char byte) const
    {
        UErrorCode status = U_ZERO_ERROR;
        ucnv_reset(m_converter.get());
        // By default ICU would put U+FFFD for a byte it cannot map and report success; the stop
        // callback makes that an error, which becomes nullopt.
        ucnv_setToUCallBack(m_converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        UChar out[4];
        const char in = static_cast<char>(byte);
        const int32_t length = ucnv_toUChars(m_converter.get(), out, 4, &in, 1, &status);
        if (U_FAILURE(status) || length != 1)
            return std::nullopt;
        return out[0];
    }

private:
    struct Closer
    {
        void operator()(UConverter* c) const { ucnv_close(c); }
    };
    std::unique_ptr<UConverter, Closer> m_converter;
};

TEST(CodeTables, AllThreeArePermutations)
{
    EXPECT_TRUE(isPermutation(DosToWin));
    EXPECT_TRUE(isPermutation(DosToKoi));
    EXPECT_TRUE(isPermutation(KoiToDos));
}

TEST(CodeTables, AsciiHalfMapsToItself)
{
    for (int b = 0; b < 0x80; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(DosToWin[b], b);
        EXPECT_EQ(DosToKoi[b], b);
        EXPECT_EQ(KoiToDos[b], b);
    }
}

TEST(CodeTables, DosToWinFollowsTheBlockRule)
{
    struct Block
    {
        int first;
        int last;
        int shift;
    };
    // The shifted blocks tile the upper half without overlap: 0x80-0xAF goes to 0xC0-0xEF,
    // 0xB0-0xDF to 0x80-0xAF, 0xE0-0xEF to 0xF0-0xFF and 0xF0-0xFF to 0xB0-0xBF. Changing one
    // shift alone would make two blocks collide.
    for (const Block block :
        {Block {0x80, 0xAF, 0x40}, Block {0xB0, 0xDF, -0x30}, Block {0xE0, 0xEF, 0x10}, Block {0xF0, 0xFF, -0x40}}) {
        for (int b = block.first; b <= block.last; ++b) {
            SCOPED_TRACE(b);
            EXPECT_EQ(DosToWin[b], b + block.shift);
        }
    }
    EXPECT_EQ(DosToWin[0xF0], 0xB0) << "866 Yo follows the rule, not the character";
    EXPECT_EQ(DosToWin[0xF1], 0xB1);
}

TEST(CodeTables, DosToWinGetsTheAlphabetRight)
{
    IcuCodePage dos("ibm-866");
    IcuCodePage win("windows-1251");
    if (!dos.available() || !win.available())
        GTEST_SKIP() << "ICU lacks the 866 or 1251 converter";
    // Stops at 0xEF because from 0xF0 on the bytes move by the block rule: Yo at 0xF0 goes to
    // 0xB0, while 1251 keeps it at 0xA8.
    for (int b = 0x80; b <= 0xEF; ++b) {
        if (b >= 0xB0 && b <= 0xDF)
            continue; // box drawing: moved by the rule, not by the character
        SCOPED_TRACE(b);
        EXPECT_EQ(dos.character(static_cast<unsigned char>(b)), win.character(DosToWin[b]));
    }
}

TEST(CodeTables, DosToKoiFillsTheEightGapsPairwise)
{
    // Pairs of an 866 byte and its KOI8-R byte. KOI8-R has no place for these eight 866
    // characters, such as the numero sign at 0xFC, so they take codes left over, and the pairing
    // must hold both ways for the inverse to work.
    const std::vector<std::pair<int, int>> fillers = {
        {0xF2, 0x99}, {0xF3, 0x98}, {0xF4, 0x93}, {0xF5, 0x9B}, {0xF6, 0x9F}, {0xF7, 0x97}, {0xFC, 0xBF}, {0xFD, 0x9D}};
    for (const auto& [dos, koi] : fillers) {
        SCOPED_TRACE(dos);
        EXPECT_EQ(DosToKoi[dos], koi);
        EXPECT_EQ(KoiToDos[koi], dos);
    }
}

TEST(CodeTables, DosToKoiKeepsEveryOtherCharacter)
{
    IcuCodePage dos("ibm-866");
    IcuCodePage koi("KOI8-R");
    if (!dos.available() || !koi.available())
        GTEST_SKIP() << "ICU lacks the 866 or KOI8-R converter";
    const std::array<int, 8> fillerBytes = {0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xFC, 0xFD};
    for (int b = 0x80; b <= 0xFF; ++b) {
        if (std::find(fillerBytes.begin(), fillerBytes.end(), b) != fillerBytes.end())
            continue;
        SCOPED_TRACE(b);
        const auto character = dos.character(static_cast<unsigned char>(b));
        // Without this, two bytes that both lack a character would compare equal and pass.
        ASSERT_TRUE(character.has_value());
        EXPECT_EQ(koi.character(DosToKoi[b]), character);
    }
}

TEST(CodeTables, KoiToDosInvertsDosToKoi)
{
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(KoiToDos[DosToKoi[b]], b);
        EXPECT_EQ(DosToKoi[KoiToDos[b]], b);
    }
    EXPECT_EQ(DosToKoi[0xF0], 0xB3) << "Yo";
    EXPECT_EQ(DosToKoi[0x80], 0xE1) << "capital A";
    EXPECT_EQ(DosToKoi[0xA0], 0xC1) << "small a";
}

struct ConversionCase
{
    const char* what;
    bool htmlMode;
    RecognitionSettings settings;
    std::string in;
    std::string out;
};

// The same six letters in 866, KOI8-R and 1251. By the block rule 0x8F + 0x40 = 0xCF and 0xE3 +
// 0x10 = 0xF3, the first two bytes of winName.
const std::string dosName = "\x8F\xE3\xE8\xAA\xA8\xAD";
const std::string koiName = "\xF0\xD5\xDB\xCB\xC9\xCE";
const std::string winName = "\xCF\xF3\xF8\xEA\xE8\xED";

std::string convert(const ConversionTable& table, const std::string& in)
{
    std::string out;
    // Where char is signed, 0x8F would index below the table; hence the cast to unsigned char.
    for (const char c : in)
        out.push_back(static_cast<char>(table[static_cast<unsigned char>(c)]));
    return out;
}

TEST(ConversionTable, ConvertsByTheFirstRuleThatApplies)
{
    const RecognitionSettings dos {.titleEncoding = TitleEncoding::Dos};
    const RecognitionSettings win {.titleEncoding = TitleEncoding::Windows};
    const RecognitionSettings koi {.titleEncoding = TitleEncoding::Koi8r};
    const RecognitionSettings dosNotAlways {.titleEncoding = TitleEncoding::Dos, .htmlAlwaysWindows = false};
    const RecognitionSettings koiNotAlways {.titleEncoding = TitleEncoding::Koi8r, .htmlAlwaysWindows = false};
    // KOI8-R comes out as if by way of 866: 0xB3 is 0xF0 in KoiToDos and then 0xB0 in DosToWin,
    // and the filler 0x99 becomes 0xF2, then 0xB2. The cases named html always windows rely on
    // htmlAlwaysWindows being on by default, and expect the bytes to pass unchanged whatever the
    // encoding.
    const std::vector<ConversionCase> cases = {
        {"dos name, always windows without html", false, dos, dosName, winName},
        {"koi name", false, koi, koiName, winName},
        {"windows name", false, win, winName, winName},
        {"dos Yo by the block rule", false, dos, "\xF0\xB0", "\xB0\x80"},
        {"koi Yo and a filler", false, koi, "\xB3\x99", "\xB0\xB2"},
        {"html always windows under dos", true, dos, winName, winName},
        {"html always windows under koi", true, koi, winName, winName},
        {"html always windows under windows", true, win, winName, winName},
        {"html not always windows under dos", true, dosNotAlways, dosName, winName},
        {"html not always windows under koi", true, koiNotAlways, koiName, winName},
        {"ascii stays", false, koi, "Az09 .\"<>\t", "Az09 .\"<>\t"},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(convert(conversionTableFor(c.htmlMode, c.settings), c.in), c.out);
    }
}

TEST(ConversionTable, KeepsBothHalvesApart)
{
    for (const TitleEncoding encoding : {TitleEncoding::Dos, TitleEncoding::Windows, TitleEncoding::Koi8r}) {
        for (const bool html : {false, true}) {
            // htmlAlwaysWindows is off so that HTML too gets the table of the encoding. Were an
            // upper byte to land below 0x80, a Russian letter could turn into a tag bracket or a
            // line end.
            const ConversionTable table
                = conversionTableFor(html, {.titleEncoding = encoding, .htmlAlwaysWindows = false});
            for (int b = 0; b < 256; ++b) {
                SCOPED_TRACE(b);
                EXPECT_EQ(b < 0x80, table[b] < 0x80);
                if (b < 0x80) {
                    EXPECT_EQ(table[b], b);
                }
            }
        }
    }
}

} // namespace
