// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

// A file name pattern under the Windows wildcard rules, compiled once and then matched against many names.
// "*" is any run (none too); "?" is one character but never a dot, and a run of "?" matches nothing where the
// name has reached a dot or its end; a dot followed by "*" or "?", or ending the pattern, matches a dot or, at
// the end of the name, nothing; everything else, a semicolon or a slash too, matches itself. Letters match
// regardless of case by simple case folding, one character for one. A name that is not valid UTF-8 is taken
// byte by byte with ASCII folding only. An empty pattern matches nothing. A zero byte separates alternatives, of
// which a name must match one: no name holds a zero byte, so no other pattern means anything else by it.
class WildcardPattern
{
public:
    explicit WildcardPattern(std::string_view pattern);

    bool matches(std::string_view name) const;

private:
    enum class TokenKind : std::uint8_t
    {
        Literal,
        Star,
        AnyOne,
        DotOrEnd,
    };
    struct Token
    {
        TokenKind kind;
        char32_t unit;
    };
    enum class Shortcut : std::uint8_t
    {
        None,
        Nothing,
        Everything,
        AsciiSuffix,
        Alternatives,
    };

    static std::vector<Token> compile(std::string_view pattern, bool asText);
    static bool run(const std::vector<Token>& tokens, const char32_t* units, std::size_t count);
    bool matchesSuffix(std::string_view name) const;
    bool matchesSlowly(std::string_view name) const;

    std::vector<Token> m_textTokens;
    std::vector<Token> m_byteTokens;
    Shortcut m_shortcut = Shortcut::None;
    std::string m_suffix;
    std::vector<WildcardPattern> m_alternatives;
};

// The mask of the book files Vellora reads: text and HTML, FB2, zipped FB2, EPUB and ZIP archives.
inline constexpr std::string_view BookFilesMask {"*.txt\0*.htm\0*.html\0*.fb2\0*.fb2.zip\0*.epub\0*.zip", 47};
// The same patterns as people read them, for captions and filters: "*.txt;*.htm;...".
std::string bookFilesPatterns(char separator);

} // namespace vellora
