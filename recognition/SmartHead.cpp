// SPDX-License-Identifier: GPL-3.0-or-later

#include "SmartHead.h"

#include "recognition/CodePageGuess.h"

#include "text/Utf8.h"

#include <vector>

namespace vellora {

namespace {

constexpr char32_t FullStop = U'.';
constexpr char32_t Space = U' ';
constexpr char32_t Hyphen = U'-';
constexpr char32_t EmDash = U'\u2014';

// The splits work on character indices and answer in byte offsets, so each character keeps both:
// in UTF-8 a Cyrillic letter fills two bytes, and an index alone could not cut the raw line.
struct Character
{
    char32_t value;
    std::size_t begin; // the byte offsets of the character in the line
    std::size_t end;
};

using Characters = std::vector<Character>;

// A single-byte page gives one character per byte. In UTF-8 a byte that does not decode becomes
// U+FFFD and is stepped over alone, so the loop always moves on; U+FFFD is no letter, space or
// full stop, so it never passes as part of a name.
Characters decode(std::string_view line, CodePage page)
{
    Characters out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t begin = i;
        char32_t c = 0;
        if (page != CodePage::Utf8) {
            c = characterOf(page, static_cast<unsigned char>(line[i++]));
        } else if (!decodeUtf8(line, i, c)) {
            c = U'\uFFFD';
            ++i;
        }
        out.push_back({c, begin, i});
    }
    return out;
}

bool isCapital(char32_t c)
{
    // U+0400 to U+042F takes in Ё and the other capitals that stand before А; Ґ (U+0490) lies
    // outside that block and is named by itself, as is its small form in isSmall().
    return (c >= U'A' && c <= U'Z') || (c >= U'\u0400' && c <= U'\u042F') || c == U'\u0490';
}

bool isSmall(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'\u0430' && c <= U'\u045F') || c == U'\u0491';
}

bool isLetter(char32_t c)
{
    return isCapital(c) || isSmall(c);
}

std::size_t skipSpaces(const Characters& line, std::size_t i)
{
    while (i < line.size() && line[i].value == Space)
        ++i;
    return i;
}

// The byte offset where character i begins, or the line's length past its end.
std::size_t offsetOf(const Characters& line, std::size_t i, std::size_t lineBytes)
{
    return i < line.size() ? line[i].begin : lineBytes;
}

// Whether the full stop at i ends an initial; initial[k] tells it for the full stops before i.
bool endsInitial(const Characters& line, std::size_t i, const std::vector<bool>& initial)
{
    if (i == 0 || !isCapital(line[i - 1].value))
        return false;
    if (i == 1)
        return true;
    const char32_t before = line[i - 2].value;
    // The flags must be filled from left to right. In "A.S." the second stop ends an initial
    // because the first one is flagged already; in "USA." the character before the A is a letter,
    // so that stop ends none.
    return before == Space || (before == FullStop && initial[i - 2]);
}

// Whether the run of initials that ends with the full stop at last has a word before it, not the line's start.
bool initialsFollowAWord(const Characters& line, std::size_t last, const std::vector<bool>& initial)
{
    // Walks back one initial at a time. In "Ivanov A.B. Title" it starts at the B, steps over the
    // flagged stop to the A, then over the space to the "v", which is a word.
    std::size_t letter = last - 1;
    for (;;) {
        if (letter == 0)
            return false;
        std::size_t before = letter - 1;
        if (line[before].value == FullStop && initial[before]) {
            letter = before - 1;
            continue;
        }
        while (before > 0 && line[before].value == Space)
            --before;
        // The walk over spaces reached the line's start, so only spaces stand before the initials.
        if (line[before].value == Space)
            return false;
        if (line[before].value == FullStop && initial[before]) {
            letter = before - 1;
            continue;
        }
        return true;
    }
}

// A capitalised word ("Bunin", "McCarthy", "Saltykov-Shchedrin": a capital, then letters with some small one,
// parts joined by hyphens), initials ("A.", "A.S."), or initials run into a surname ("A.S.Pushkin").
bool isNameWord(const Characters& line, std::size_t begin, std::size_t end)
{
    std::size_t i = begin;
    bool initials = false;
    while (i + 1 < end && isCapital(line[i].value) && line[i + 1].value == FullStop) {
        i += 2;
        initials = true;
    }
    // Nothing but initials, or an empty range, which is no name word. Past this point line[i] lies
    // inside the word.
    if (i == end)
        return initials;
    for (;;) {
        if (!isCapital(line[i].value))
            return false;
        bool small = false;
        ++i;
        while (i < end && isLetter(line[i].value)) {
            small = small || isSmall(line[i].value);
            ++i;
        }
        // A part without a small letter fails, so "BUNIN" or a lone "A" is not taken for a name.
        if (!small)
            return false;
        if (i == end)
            return true;
        // Only a hyphen may join parts, and one must follow it: "Saltykov-" fails here,
        // "Saltykov-shchedrin" at the capital test of the next round.
        if (line[i].value != Hyphen || ++i == end)
            return false;
    }
}

bool isDash(char32_t c)
{
    return c == Hyphen || c == EmDash;
}

// A dash and a space at i: after "Surname A.B. " the dash split has the line, not the initials.
bool startsDash(const Characters& line, std::size_t i)
{
    return i + 1 < line.size() && isDash(line[i].value) && line[i + 1].value == Space;
}

std::optional<HeadSplit> initialsDotSplit(const Characters& line, std::size_t lineBytes)
{
    std::vector<bool> initial(line.size(), false);
    std::size_t lastInitial = 0;
    bool anyInitial = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i].value != FullStop)
            continue;
        if (endsInitial(line, i, initial)) {
            initial[i] = true;
            lastInitial = i;
            anyInitial = true;
            continue;
        }
        // The first stop that ends no initial decides for the whole line, as in "3.5 Stories.
        // Part", which stays whole.
        if (i + 1 >= line.size() || line[i + 1].value != Space)
            return std::nullopt;
        // In "A.S.Pushkin. Poems" the stops at 1 and 3 are initials, and the one at 11 splits: the
        // head is bytes 0 to 10, without the stop, and the rest starts at 13.
        return HeadSplit {line[i].begin, offsetOf(line, skipSpaces(line, i + 1), lineBytes)};
    }
    if (!anyInitial || lastInitial + 1 >= line.size() || line[lastInitial + 1].value != Space)
        return std::nullopt;
    const std::size_t rest = skipSpaces(line, lastInitial + 1);
    if (rest == line.size() || startsDash(line, rest) || !initialsFollowAWord(line, lastInitial, initial))
        return std::nullopt;
    // Unlike the plain split, this one takes the stop's end, since the stop belongs to the
    // initial: "Ivanov A.B. Title" gives 11 and 12.
    return HeadSplit {line[lastInitial].end, line[rest].begin};
}

std::optional<HeadSplit> dashSplit(const Characters& line)
{
    // Starts at 1 because a space must stand before the dash; that also keeps the hyphen inside a
    // double surname from splitting it.
    std::size_t dash = 1;
    while (dash + 1 < line.size() && !(line[dash - 1].value == Space && startsDash(line, dash)))
        ++dash;
    if (dash + 1 >= line.size())
        return std::nullopt;
    std::size_t headEnd = dash - 1;
    while (headEnd > 0 && line[headEnd - 1].value == Space)
        --headEnd;
    std::size_t words = 0;
    // A line that opens with a space yields an empty first word, which isNameWord() refuses, so
    // such a line is not split.
    for (std::size_t i = 0; i < headEnd;) {
        const std::size_t end = [&] {
            std::size_t e = i;
            while (e < headEnd && line[e].value != Space)
                ++e;
            return e;
        }();
        if (++words > 3 || !isNameWord(line, i, end))
            return std::nullopt;
        i = skipSpaces(line, end);
    }
    const std::size_t rest = skipSpaces(line, dash + 1);
    if (words == 0 || rest == line.size())
        return std::nullopt;
    // headEnd is at most dash - 1, so it always indexes a real character, the first space after
    // the name.
    return HeadSplit {line[headEnd].begin, line[rest].begin};
}

bool isWellFormedUtf8(std::string_view text)
{
    char32_t c = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!decodeUtf8(text, i, c))
            return false;
    }
    return true;
}

bool isAsciiAlphanumeric(char c)
{
    // Plain byte comparisons, so the locale plays no part and the bytes of non-ASCII letters fail.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The name without what looks like an extension: up to eight ASCII letters and digits after its last full stop.
std::string_view withoutExtension(std::string_view name)
{
    const std::size_t stop = name.rfind('.');
    // A leading or a trailing stop starts no extension. "book.fb2" has three characters after its
    // stop and is cut to "book"; "Bunin. Poems" stays whole because of the space.
    if (stop == std::string_view::npos || stop == 0 || stop + 1 == name.size() || name.size() - stop - 1 > 8)
        return name;
    for (const char c : name.substr(stop + 1)) {
        if (!isAsciiAlphanumeric(c))
            return name;
    }
    return name.substr(0, stop);
}

} // namespace

// The length goes along in bytes, for the case where nothing but spaces follows the splitting stop
// and there is no character to take an offset from.
std::optional<HeadSplit> initialsDotSplit(std::string_view line, CodePage page)
{
    return initialsDotSplit(decode(line, page), line.size());
}

std::optional<HeadSplit> dashSplit(std::string_view line, CodePage page)
{
    return dashSplit(decode(line, page));
}

bool holdsNoText(std::string_view head)
{
    head = head.substr(0, 512);
    std::size_t control = 0;
    for (const char byte : head) {
        const auto b = static_cast<unsigned char>(byte);
        if (b == 0)
            return true;
        if (b < 0x20 && b != '\t' && b != '\r' && b != '\n' && b != '\f' && b != 0x1A)
            ++control;
    }
    // Multiplied out to stay in whole numbers: of 512 bytes, 25 control bytes (500) still pass as
    // text and 26 (520) do not. An empty head gives 0 > 0 and so counts as text.
    return control * 20 > head.size();
}

BookTitle titleFromFileName(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view name = withoutExtension(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
    std::optional<CodePage> page = CodePage::Utf8;
    if (!isWellFormedUtf8(name))
        page = guessCodePage(name, false);
    // Converted before it is split, so the offsets below are offsets into text, not into name.
    // When no code page could be guessed, the bytes are kept as they are and judged as 1251.
    const std::string text = page ? toCp1251(name, *page) : std::string(name);

    const Characters characters = decode(text, CodePage::Cp1251);
    std::optional<HeadSplit> split = initialsDotSplit(characters, text.size());
    // A dot split may leave an empty title, which is no use for a file name, so the dash split is
    // tried then too: "Bunin - Poems. " still gives "Bunin" as the author.
    if (!split || split->restStart == text.size())
        split = dashSplit(characters);
    if (!split)
        return BookTitle {"Unknown", {}, text};
    return BookTitle {text.substr(0, split->headEnd), {}, text.substr(split->restStart)};
}

} // namespace vellora
