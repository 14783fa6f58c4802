// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/WildcardMatch.h"

#include <gtest/gtest.h>

#include <string>

namespace vellora {
namespace {

// Runs one parameterised test over three tables of cases, each row holding a label, a pattern, a
// name and the expected answer. The test body compiles the row's pattern, matches the name against
// it and compares the result. The tables are instantiated apart from each other, so the wildcard
// rules, case folding and names that are not valid UTF-8 are reported as separate groups. A plain
// test at the end keeps one compiled pattern for several names, which the table rows do not cover
// because each builds its own. A new rule needs only a new row.
struct MatchCase
{
    // Becomes the last part of the test's name, so it must be unique within its table and hold
    // only ASCII letters, digits or underscores, as GoogleTest demands.
    const char* label;
    // Strings rather than literals, so that a row can build a long pattern or name such as
    // std::string(300, '?').
    std::string pattern;
    std::string name;
    bool matches;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MatchCase. Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.label;
}

class WildcardMatchTest : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(WildcardMatchTest, MatchesAsWindowsWildcardsDo)
{
    const MatchCase& c = GetParam();
    EXPECT_EQ(WildcardPattern(c.pattern).matches(c.name), c.matches)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
}

const MatchCase wildcardRules[] = {
    {"StarMatchesAnyRun", "b*k.txt", "book.txt", true},
    {"StarMatchesTheEmptyRun", "book*.txt", "book.txt", true},
    {"StarAloneMatchesEveryName", "*", "any.name.at.all", true},
    {"StarDotTxtMatchesTxt", "*.txt", "book.txt", true},
    {"StarDotTxtMatchesBareExtension", "*.txt", ".txt", true},
    {"StarDotTxtRejectsLaterExtension", "*.txt", "book.txt.bak", false},
    {"StarDotTxtRejectsMissingDot", "*.txt", "booktxt", false},
    {"StarDotTxtRejectsOtherExtension", "*.txt", "book.htm", false},
    {"StarDotTarGzMatchesDoubleExtension", "*.tar.gz", "a.tar.gz", true},
    {"StarDotTarGzRejectsSingleExtension", "*.tar.gz", "a.gz", false},
    {"StarDotStarMatchesNameWithoutDot", "*.*", "readme", true},
    {"StarDotStarMatchesSeveralDots", "*.*", "a.b.c", true},
    {"StarDotStarMatchesDotFile", "*.*", ".hidden", true},
    {"StarDotStarMatchesTrailingDot", "*.*", "name.", true},
    {"TrailingQuestionMarkMatchesNothingAtEnd", "file.tx?", "file.tx", true},
    {"TrailingQuestionMarkMatchesOneCharacter", "file.tx?", "file.txt", true},
    {"TrailingQuestionMarkRejectsTwoCharacters", "file.tx?", "file.txts", false},
    {"QuestionMarkRunStopsAtDot", "??.txt", "a.txt", true},
    {"QuestionMarkRunMatchesFullRun", "??.txt", "ab.txt", true},
    {"QuestionMarkRunRejectsLongerStem", "??.txt", "abc.txt", false},
    {"QuestionMarkRunMatchesShorterNameAtEnd", "???", "ab", true},
    {"QuestionMarkRunRejectsLongerName", "???", "abcd", false},
    {"QuestionMarkNeverMatchesDot", "a?b", "a.b", false},
    {"QuestionMarkMatchesNothingOnlyAtDotOrEnd", "a?b", "ab", false},
    {"QuestionMarkMatchesOneCharacter", "a?b", "axb", true},
    {"QuestionMarkBeforeDotMatchesNothing", "a?.txt", "a.txt", true},
    {"QuestionMarkAloneRejectsDotName", "?", ".", false},
    {"DotStarMatchesNameWithoutDot", "readme.*", "readme", true},
    {"DotStarMatchesExtension", "readme.*", "readme.txt", true},
    {"DotStarRejectsOtherStem", "readme.*", "readmes", false},
    {"TrailingDotMatchesNameWithoutDot", "readme.", "readme", true},
    {"TrailingDotMatchesTrailingDot", "readme.", "readme.", true},
    {"TrailingDotRejectsExtension", "readme.", "readme.txt", false},
    {"DotQuestionMarkMatchesNameWithoutDot", "readme.?", "readme", true},
    {"DotQuestionMarkMatchesShortExtension", "readme.??", "readme.t", true},
    {"LeadingDotStarRejectsNameWithoutDot", ".*", "profile", false},
    {"LeadingDotStarMatchesDotFile", ".*", ".profile", true},
    {"PlainDotMatchesOnlyDot", "a.b", "a.b", true},
    {"PlainDotRejectsMissingDot", "a.b", "ab", false},
    {"LiteralNameMatchesItself", "book.txt", "book.txt", true},
    {"LiteralNameRejectsPrefix", "book.txt", "book.tx", false},
    {"SemicolonIsOrdinaryAndJoinsNothing", "*.txt;*.htm", "a.txt", false},
    {"SemicolonIsOrdinaryAndRejectsSecondPattern", "*.txt;*.htm", "a.htm", false},
    {"SemicolonMatchesItself", "*.txt;*.htm", "a.txt;b.htm", true},
    {"SlashInPatternMatchesNoEntryName", "sub/*.txt", "a.txt", false},
    {"EmptyPatternMatchesNothing", "", "a", false},
    {"EmptyPatternMatchesNotEvenEmptyName", "", "", false},
    {"ManyStarsDoNotBacktrackForever", "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(300, 'a'), false},
    {"ManyStarsStillMatch", "*a*a*b", "xxaxxaxxb", true},
    {"PatternLongerThanStackBuffer", std::string(300, '?'), std::string(300, 'x'), true},
    {"NameLongerThanStackBuffer", "*a?", std::string(1000, 'a'), true},
    {"LongNameRejectedPastStackBuffer", "*a?b", std::string(1000, 'a'), false},
};
// The lambda puts the row's label in place of the default index, giving names such as
// Rules/WildcardMatchTest.MatchesAsWindowsWildcardsDo/StarMatchesAnyRun, which a test filter can
// pick out.
INSTANTIATE_TEST_SUITE_P(Rules, WildcardMatchTest, ::testing::ValuesIn(wildcardRules),
    [](const auto& info) { return std::string(info.param.label); });

const MatchCase caseFolding[] = {
    {"AsciiUpperPatternMatchesLower", "README.TXT", "readme.txt", true},
    {"AsciiMixedCase", "ReadMe.*", "rEADmE", true},
    {"AsciiSuffixIgnoresCase", "*.txt", "BOOK.TXT", true},
    {"AsciiSuffixUpperPatternIgnoresCase", "*.TXT", "book.txt", true},
    {"CyrillicUpperNameMatchesLowerPattern", "книга.txt", "КНИГА.TXT", true},
    {"CyrillicIoFolds", "Ёлка*", "ёлка.txt", true},
    {"CyrillicIoDiffersFromIe", "ёлка*", "елка.txt", false},
    {"CyrillicSuffixIgnoresCase", "*.ТХТ", "a.тхт", true},
    {"AsciiSuffixAfterCyrillicStem", "*.txt", "книга.TXT", true},
    {"GreekFinalSigmaFoldsToSigma", "σ*", "ς.txt", true},
    {"GreekWithTonosFolds", "ΣΟΦΊΑ.*", "σοφία.txt", true},
    {"CapitalSharpSFoldsToSharpS", "ẞ*", "ß.txt", true},
    {"SharpSIsNotDoubleS", "straße.txt", "STRASSE.txt", false},
    {"DoubleSIsNotSharpS", "strasse.txt", "straße.txt", false},
    {"KelvinSignFoldsIntoAsciiSuffix", "*.k", "x.\u212A", true},
    {"LongSFoldsIntoAsciiLiteral", "*.s?", "x.\u017Fa", true},
    {"QuestionMarkTakesOneMultibyteCharacter", "?.txt", "ж.txt", true},
    {"QuestionMarkTakesOnlyOneMultibyteCharacter", "?.txt", "жж.txt", false},
    {"QuestionMarkRunStopsAtDotAfterMultibyte", "??.txt", "ж.txt", true},
    {"QuestionMarkTakesFourByteCharacter", "?", "\U0001F600", true},
};
INSTANTIATE_TEST_SUITE_P(CaseFolding, WildcardMatchTest, ::testing::ValuesIn(caseFolding),
    [](const auto& info) { return std::string(info.param.label); });

// Names in an 8-bit code page (here 1251: "\xC0\xE2" is "Ав") are not valid UTF-8: each byte is one character
// and only ASCII letters fold.
const MatchCase invalidUtf8[] = {
    {"AsciiSuffixFoldsInCodePageName", "*.txt", "\xC0\xE2.TXT", true},
    {"AsciiStemFoldsInInvalidName", "A*", "a\xFF", true},
    {"QuestionMarkTakesOneByte", "?.txt", "\xC0.txt", true},
    {"QuestionMarkTakesOnlyOneByte", "?.txt", "\xC0\xE2.txt", false},
    {"QuestionMarkRunTakesBytes", "??.txt", "\xC0\xE2.txt", true},
    {"NonAsciiBytesDoNotFold", "\xE0*", "\xC0\xE2.txt", false},
    {"NonAsciiBytesMatchThemselves", "\xC0*", "\xC0\xE2.txt", true},
    {"Utf8LettersInInvalidNameDoNotFold", "É*", "é\xFF", false},
    {"Utf8BytesInInvalidNameMatchThemselves", "é*", "é\xFF", true},
    {"InvalidPatternByteNeverMatchesValidName", "\xFF*", "ÿ.txt", false},
    {"OverlongSequenceIsTwoBytes", "?", "\xC0\xAF", false},
    {"EncodedSurrogateIsThreeBytes", "???", "\xED\xA0\x80", true},
    {"EncodedSurrogateIsNotOneCharacter", "?", "\xED\xA0\x80", false},
    {"TruncatedSequenceIsBytes", "??", "\xE2\x82", true},
};
// Malformed sequences count by their bytes: the encoded surrogate \xED\xA0\x80 needs three
// question marks, and a single one rejects the overlong pair \xC0\xAF.
INSTANTIATE_TEST_SUITE_P(InvalidUtf8, WildcardMatchTest, ::testing::ValuesIn(invalidUtf8),
    [](const auto& info) { return std::string(info.param.label); });

// Accepted and rejected names alternate, so anything one match left behind in the pattern would
// show in the next answer.
TEST(WildcardPatternTest, CompiledPatternMatchesManyNames)
{
    const WildcardPattern pattern("*.txt");
    const std::pair<std::string, bool> names[]
        = {{"a.txt", true}, {"b.htm", false}, {"C.TXT", true}, {"txt", false}, {"d.txt", true}};
    for (const auto& [name, expected] : names) {
        // The same check serves every name in the loop, so the trace tells which one failed.
        SCOPED_TRACE(name);
        EXPECT_EQ(pattern.matches(name), expected);
    }
}

} // namespace
} // namespace vellora
