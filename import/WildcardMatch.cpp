// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/WildcardMatch.h"

#include "text/Utf8.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace vellora {

namespace {

constexpr char32_t Dot = U'.';
// Bytes of a pattern that are not valid UTF-8 get units above the code point range, so that they can never
// equal a character of a valid name.
constexpr char32_t StrayByteBase = 0x110000;
// Linux names are at most 255 bytes; longer input still works, through the heap.
constexpr std::size_t StackUnits = 256;

char32_t foldAscii(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') ? char32_t(byte - 'A' + 'a') : char32_t(byte);
}

char32_t foldCodePoint(char32_t c)
{
    return char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT));
}

// Turns a name into folded units: characters when the name is valid UTF-8, else bytes. Returns the count, and
// tells through asText which of the two it did.
std::size_t decodeName(std::string_view name, char32_t* units, bool& asText)
{
    const auto* s = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t n = name.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < n;) {
        char32_t c;
        if (!decodeUtf8(name, i, c)) {
            asText = false;
            for (std::size_t k = 0; k < n; ++k)
                units[k] = foldAscii(s[k]);
            return n;
        }
        units[count++] = c < 0x80 ? foldAscii(static_cast<unsigned char>(c)) : foldCodePoint(c);
    }
    asText = true;
    return count;
}

} // namespace

WildcardPattern::WildcardPattern(std::string_view pattern)
{
    if (pattern.find('\0') != std::string_view::npos) {
        m_shortcut = Shortcut::Alternatives;
        for (std::size_t start = 0;;) {
            const std::size_t end = pattern.find('\0', start);
            m_alternatives.emplace_back(pattern.substr(start, end - start));
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
        return;
    }
    m_textTokens = compile(pattern, true);
    m_byteTokens = compile(pattern, false);
    if (m_textTokens.empty()) {
        m_shortcut = Shortcut::Nothing;
        return;
    }
    const auto canMatchNothing = [](const Token& t) { return t.kind != TokenKind::Literal; };
    // A leading "*" can take the whole name, and every other wildcard may then match nothing at its end:
    // this is what makes "*.*" take every name, also one without a dot.
    if (m_textTokens.front().kind == TokenKind::Star
        && std::all_of(m_textTokens.begin() + 1, m_textTokens.end(), canMatchNothing)) {
        m_shortcut = Shortcut::Everything;
        return;
    }
    // "*" followed by plain ASCII (the common "*.txt") is a tail comparison.
    const bool plainAsciiTail = m_textTokens.size() > 1 && m_textTokens.front().kind == TokenKind::Star
        && std::all_of(m_textTokens.begin() + 1, m_textTokens.end(),
            [](const Token& t) { return t.kind == TokenKind::Literal && t.unit < 0x80; });
    if (plainAsciiTail) {
        m_shortcut = Shortcut::AsciiSuffix;
        for (auto it = m_textTokens.begin() + 1; it != m_textTokens.end(); ++it)
            m_suffix.push_back(char(it->unit));
    }
}

std::vector<WildcardPattern::Token> WildcardPattern::compile(std::string_view pattern, bool asText)
{
    const auto* s = reinterpret_cast<const unsigned char*>(pattern.data());
    const std::size_t n = pattern.size();
    std::vector<Token> tokens;
    tokens.reserve(n);
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        if (b == '*') {
            // "**" means what "*" means; one star keeps the state set small.
            if (tokens.empty() || tokens.back().kind != TokenKind::Star)
                tokens.push_back({TokenKind::Star, 0});
            ++i;
        } else if (b == '?') {
            tokens.push_back({TokenKind::AnyOne, 0});
            ++i;
        } else if (b == '.') {
            const bool wild = i + 1 == n || s[i + 1] == '*' || s[i + 1] == '?';
            tokens.push_back({wild ? TokenKind::DotOrEnd : TokenKind::Literal, Dot});
            ++i;
        } else if (b < 0x80 || !asText) {
            tokens.push_back({TokenKind::Literal, foldAscii(b)});
            ++i;
        } else {
            char32_t c;
            if (decodeUtf8(pattern, i, c)) {
                tokens.push_back({TokenKind::Literal, foldCodePoint(c)});
            } else {
                tokens.push_back({TokenKind::Literal, StrayByteBase + b});
                ++i;
            }
        }
    }
    return tokens;
}

bool WildcardPattern::matches(std::string_view name) const
{
    switch (m_shortcut) {
    case Shortcut::Nothing:
        return false;
    case Shortcut::Everything:
        return true;
    case Shortcut::AsciiSuffix:
        return matchesSuffix(name);
    case Shortcut::Alternatives:
        return std::any_of(m_alternatives.begin(), m_alternatives.end(),
            [name](const WildcardPattern& alternative) { return alternative.matches(name); });
    case Shortcut::None:
        break;
    }
    return matchesSlowly(name);
}

bool WildcardPattern::matchesSuffix(std::string_view name) const
{
    if (name.size() >= m_suffix.size()) {
        const std::string_view tail = name.substr(name.size() - m_suffix.size());
        bool equal = true;
        for (std::size_t k = 0; k < tail.size() && equal; ++k)
            equal = foldAscii(static_cast<unsigned char>(tail[k])) == char32_t(static_cast<unsigned char>(m_suffix[k]));
        if (equal)
            return true;
    }
    // Some non-ASCII letters fold to ASCII ones (the Kelvin sign to "k", the long s to "s"), so a name with
    // any such byte needs the full comparison.
    const bool ascii
        = std::none_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
    return ascii ? false : matchesSlowly(name);
}

bool WildcardPattern::matchesSlowly(std::string_view name) const
{
    std::array<char32_t, StackUnits> stackUnits;
    std::vector<char32_t> heapUnits;
    char32_t* units = stackUnits.data();
    if (name.size() > StackUnits) {
        heapUnits.resize(name.size());
        units = heapUnits.data();
    }
    bool asText = true;
    const std::size_t count = decodeName(name, units, asText);
    return run(asText ? m_textTokens : m_byteTokens, units, count);
}

// Runs the pattern as a set of positions over the name, one unit at a time: time is pattern length times name
// length whatever the stars, where a backtracking matcher can take exponential time on "*a*a*a*...b".
bool WildcardPattern::run(const std::vector<Token>& tokens, const char32_t* units, std::size_t count)
{
    const std::size_t states = tokens.size() + 1;
    std::array<std::uint8_t, 2 * StackUnits> stackStates;
    std::vector<std::uint8_t> heapStates;
    std::uint8_t* current = stackStates.data();
    if (states > StackUnits) {
        heapStates.resize(2 * states);
        current = heapStates.data();
    }
    std::uint8_t* next = current + states;
    std::memset(current, 0, states);
    current[0] = 1;

    for (std::size_t pos = 0;; ++pos) {
        const bool atEnd = pos == count;
        const char32_t unit = atEnd ? 0 : units[pos];
        const bool atDotOrEnd = atEnd || unit == Dot;
        // Moves that take no character; they only ever lead forward, so one ascending pass closes the set.
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (!current[i])
                continue;
            const TokenKind kind = tokens[i].kind;
            if (kind == TokenKind::Star || (kind == TokenKind::AnyOne && atDotOrEnd)
                || (kind == TokenKind::DotOrEnd && atEnd))
                current[i + 1] = 1;
        }
        if (atEnd)
            return current[tokens.size()] != 0;

        std::memset(next, 0, states);
        bool alive = false;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (!current[i])
                continue;
            const Token& token = tokens[i];
            switch (token.kind) {
            case TokenKind::Star:
                next[i] = 1;
                alive = true;
                break;
            case TokenKind::AnyOne:
                if (unit != Dot) {
                    next[i + 1] = 1;
                    alive = true;
                }
                break;
            case TokenKind::DotOrEnd:
                if (unit == Dot) {
                    next[i + 1] = 1;
                    alive = true;
                }
                break;
            case TokenKind::Literal:
                if (unit == token.unit) {
                    next[i + 1] = 1;
                    alive = true;
                }
                break;
            }
        }
        if (!alive)
            return false;
        std::swap(current, next);
    }
}

std::string bookFilesPatterns(char separator)
{
    std::string patterns(BookFilesMask);
    std::replace(patterns.begin(), patterns.end(), '\0', separator);
    return patterns;
}

} // namespace vellora
