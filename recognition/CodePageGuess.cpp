// SPDX-License-Identifier: GPL-3.0-or-later

#include "recognition/CodePageGuess.h"

#include "LetterPairs.h"
#include "text/Utf8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>

namespace vellora {

namespace {

// A character's class for scoring: ASCII, a small or a capital Russian letter, or anything else. The letters
// come in the order of the pair counts: а to е, ё, ж to я.
constexpr int Ascii = 0;
constexpr int Letters = 33;
constexpr int FirstCapital = 1 + Letters;
constexpr int Other = 1 + 2 * Letters;
constexpr int Classes = Other + 1;

// The readings scored, in the order of Reading.
enum Reading
{
    Cp866,
    Cp1251,
    Koi8r,
    Utf8,
    Readings
};
constexpr CodePage pageOf[Readings] = {CodePage::Cp866, CodePage::Cp1251, CodePage::Koi8r, CodePage::Utf8};

// Added to the score of a reading: smoothing for pairs never seen, and what ill-formed or out-of-place UTF-8
// costs, in natural logarithms of odds.
constexpr double Smoothing = 0.5;
constexpr float IllFormedUtf8 = -12.0f;
constexpr float UnlikelyCharacter = -8.0f;
// How far one reading must be ahead of all others for the rest of the head to be passed over, and how often
// that is looked at. Text is decided within a few dozen letters; bytes that are no text at all (a picture, say)
// may never put one reading that far ahead, so after MostBytesLookedAt bytes above ASCII the likeliest wins.
constexpr float DecisiveLead = 40.0f;
constexpr std::size_t LeadCheckEvery = 8;
constexpr std::size_t MostBytesLookedAt = 128;

int smallLetterIndex(char32_t c)
{
    if (c >= 0x430 && c <= 0x435)
        return static_cast<int>(c - 0x430);
    if (c == 0x451)
        return 6;
    if (c >= 0x436 && c <= 0x44F)
        return static_cast<int>(c - 0x436) + 7;
    return -1;
}

int classOf(char32_t c)
{
    if (c < 0x80)
        return Ascii;
    if (const int small = smallLetterIndex(c); small >= 0)
        return 1 + small;
    const char32_t lower = c == 0x401 ? 0x451 : c >= 0x410 && c <= 0x42F ? c + 0x20 : 0;
    if (lower)
        return FirstCapital + smallLetterIndex(lower);
    return Other;
}

int letterOf(int cls)
{
    return cls == Other ? LetterClasses - 1 : cls >= FirstCapital ? cls - Letters : cls;
}

int caseOf(int cls)
{
    return cls == Ascii || cls == Other ? 0 : cls >= FirstCapital ? 2 : 1;
}

// Characters that a Russian text in UTF-8 may well hold besides the letters: Latin, Greek and Cyrillic letters and
// signs, punctuation, currency and letterlike signs, arrows, mathematical signs, box drawing and shapes. The odd
// characters that 8-bit text makes when it is read as UTF-8 by chance lie elsewhere.
bool likelyInUtf8(char32_t c)
{
    return (c >= 0xA0 && c <= 0x24F) || (c >= 0x370 && c <= 0x4FF) || (c >= 0x2000 && c <= 0x22FF)
        || (c >= 0x2500 && c <= 0x25FF);
}

template<typename Counts>
std::array<std::array<float, std::tuple_size_v<Counts>>, std::tuple_size_v<Counts>> logOdds(const Counts& counts)
{
    constexpr std::size_t n = std::tuple_size_v<Counts>;
    std::array<std::array<float, n>, n> odds {};
    for (std::size_t a = 0; a < n; ++a) {
        double total = 0;
        for (const std::uint32_t count : counts[a])
            total += count;
        for (std::size_t b = 0; b < n; ++b)
            odds[a][b] = static_cast<float>(std::log((counts[a][b] + Smoothing) / (total + Smoothing * n)));
    }
    return odds;
}

struct Model
{
    // The score of a character of class b after one of class a.
    float pair[Classes][Classes];
    // The class of each byte in each 8-bit reading.
    unsigned char classes[Utf8][256];
};

Model buildModel()
{
    Model model {};
    const auto letters = logOdds(letterPairCounts);
    const auto cases = logOdds(casePairCounts);
    for (int a = 0; a < Classes; ++a) {
        for (int b = 0; b < Classes; ++b)
            model.pair[a][b] = letters[letterOf(a)][letterOf(b)] + cases[caseOf(a)][caseOf(b)];
    }
    for (int reading = 0; reading < Utf8; ++reading) {
        for (int byte = 0; byte < 256; ++byte) {
            const char32_t c = characterOf(pageOf[reading], static_cast<unsigned char>(byte));
            model.classes[reading][byte] = static_cast<unsigned char>(classOf(c));
        }
    }
    return model;
}

const Model& model()
{
    static const Model built = buildModel();
    return built;
}

// Passes over ASCII from at, eight bytes at a time, up to the first eight that hold a byte above ASCII (or fewer
// than eight left).
std::size_t skipAscii(std::string_view head, std::size_t at)
{
    constexpr std::uint64_t highBits = 0x8080808080808080ull;
    while (head.size() - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, head.data() + at, 8);
        if (word & highBits)
            break;
        at += 8;
    }
    return at;
}

// The bytes from at to the end of head are the start of a well-formed sequence that the end cut short.
bool cutShortUtf8(std::string_view head, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(head[at]);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2
        : lead >= 0xE0 && lead <= 0xEF                      ? 3
        : lead >= 0xF0 && lead <= 0xF4                      ? 4
                                                            : 0;
    if (length == 0 || head.size() - at >= length)
        return false;
    for (std::size_t k = at + 1; k < head.size(); ++k) {
        if ((static_cast<unsigned char>(head[k]) & 0xC0) != 0x80)
            return false;
    }
    return true;
}

std::optional<CodePage> guessByLetters(std::string_view head)
{
    const Model& m = model();
    float score[Readings] = {};
    int previous[Readings] = {};
    bool afterAscii = true; // every reading's previous class is Ascii
    std::size_t utf8Next = 0;
    std::size_t highBytes = 0;
    std::size_t i = 0;
    while (i < head.size()) {
        if (afterAscii)
            i = skipAscii(head, i);
        if (i == head.size())
            break;
        const auto byte = static_cast<unsigned char>(head[i]);
        if (byte < 0x80) {
            if (!afterAscii) {
                for (int r = 0; r < Readings; ++r)
                    score[r] += m.pair[previous[r]][Ascii];
                std::fill(std::begin(previous), std::end(previous), Ascii);
                afterAscii = true;
            }
            ++i;
            continue;
        }
        afterAscii = false;
        // A run of one byte says no more after its first two: no language repeats a letter three times, but old
        // texts draw lines and frames with long runs of one sign, which would outweigh the letters they frame.
        if (i >= 2 && head[i - 1] == head[i] && head[i - 2] == head[i]) {
            ++i;
            continue;
        }
        for (int r = 0; r < Utf8; ++r) {
            const int cls = m.classes[r][byte];
            score[r] += m.pair[previous[r]][cls];
            previous[r] = cls;
        }
        if (i >= utf8Next) {
            std::size_t next = i;
            char32_t c = 0;
            if (decodeUtf8(head, next, c)) {
                const int cls = classOf(c);
                score[Utf8] += m.pair[previous[Utf8]][cls] + (cls == Other && !likelyInUtf8(c) ? UnlikelyCharacter : 0);
                previous[Utf8] = cls;
                utf8Next = next;
            } else if (cutShortUtf8(head, i)) {
                // The head was cut inside a character: the end tells nothing.
                utf8Next = head.size();
            } else {
                score[Utf8] += m.pair[previous[Utf8]][Other] + IllFormedUtf8;
                previous[Utf8] = Other;
                utf8Next = i + 1;
            }
        }
        ++i;
        if (++highBytes == MostBytesLookedAt)
            break;
        if (highBytes % LeadCheckEvery == 0) {
            float best = score[0];
            float second = -INFINITY;
            for (int r = 1; r < Readings; ++r) {
                if (score[r] > best) {
                    second = best;
                    best = score[r];
                } else if (score[r] > second) {
                    second = score[r];
                }
            }
            if (best - second >= DecisiveLead)
                break;
        }
    }
    if (highBytes == 0)
        return std::nullopt;
    int best = Utf8;
    for (const int r : {Cp1251, Cp866, Koi8r}) {
        if (score[r] > score[best])
            best = r;
    }
    return pageOf[best];
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

struct Label
{
    const char* name;
    CodePage page;
};

// The names that browsers take for the four code pages.
constexpr Label labels[] = {
    {"866", CodePage::Cp866},
    {"cp866", CodePage::Cp866},
    {"csibm866", CodePage::Cp866},
    {"ibm866", CodePage::Cp866},
    {"cp1251", CodePage::Cp1251},
    {"windows-1251", CodePage::Cp1251},
    {"x-cp1251", CodePage::Cp1251},
    {"cskoi8r", CodePage::Koi8r},
    {"koi", CodePage::Koi8r},
    {"koi8", CodePage::Koi8r},
    {"koi8-r", CodePage::Koi8r},
    {"koi8_r", CodePage::Koi8r},
    {"unicode-1-1-utf-8", CodePage::Utf8},
    {"unicode11utf8", CodePage::Utf8},
    {"unicode20utf8", CodePage::Utf8},
    {"utf-8", CodePage::Utf8},
    {"utf8", CodePage::Utf8},
    {"x-unicode20utf8", CodePage::Utf8},
};

std::optional<CodePage> pageOfLabel(std::string_view label)
{
    for (const Label& known : labels) {
        if (label == known.name)
            return known.page;
    }
    return std::nullopt;
}

// The label after the equals sign at at, as in charset=koi8-r or charset="utf-8", in small letters.
std::string labelAfter(std::string_view head, std::size_t at)
{
    ++at;
    while (at < head.size() && (isSpace(head[at]) || head[at] == '"' || head[at] == '\''))
        ++at;
    std::string label;
    // No label is longer; a longer word names none of them.
    constexpr std::size_t longestLabel = 20;
    while (at < head.size() && label.size() <= longestLabel) {
        const char c = head[at++];
        if (isSpace(c) || c == '"' || c == '\'' || c == ';' || c == '>' || c == '/')
            break;
        label.push_back(asciiLower(c));
    }
    return label;
}

bool isNameCharacter(char c)
{
    const char lower = asciiLower(c);
    return (lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
}

bool equalsIgnoringCase(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (asciiLower(text[i]) != lower[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<CodePage> declaredCharset(std::string_view head)
{
    static constexpr std::string_view word = "charset";
    // A page must declare its charset within its first 1024 bytes to be heeded; only equals signs are looked at
    // closely, and they are few.
    const std::string_view start = head.substr(0, 1024);
    for (std::size_t at = start.find('='); at != std::string_view::npos; at = start.find('=', at + 1)) {
        std::size_t end = at;
        while (end > 0 && isSpace(start[end - 1]))
            --end;
        if (end < word.size() || !equalsIgnoringCase(start.substr(end - word.size(), word.size()), word))
            continue;
        // The whole word, not the end of another name (data-charset).
        if (end > word.size() && isNameCharacter(start[end - word.size() - 1]))
            continue;
        // Only within a tag: the last less-than sign before the word comes after the last greater-than sign.
        const std::size_t tagOpen = start.rfind('<', end - word.size());
        const std::size_t tagClose = start.rfind('>', end - word.size());
        if (tagOpen == std::string_view::npos || (tagClose != std::string_view::npos && tagClose > tagOpen))
            continue;
        if (const auto page = pageOfLabel(labelAfter(head, at)))
            return page;
    }
    return std::nullopt;
}

std::optional<CodePage> guessCodePage(std::string_view head, bool htmlMode)
{
    if (head.starts_with("\xEF\xBB\xBF"))
        return CodePage::Utf8;
    if (htmlMode) {
        if (const auto declared = declaredCharset(head))
            return declared;
    }
    return guessByLetters(head);
}

} // namespace vellora
