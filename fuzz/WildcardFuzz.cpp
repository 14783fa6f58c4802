// SPDX-License-Identifier: GPL-3.0-or-later

// The compiled wildcard matcher against a plain matcher written straight from the rules: any pattern, any
// name, the same answer.
#include "import/WildcardMatch.h"

#include <unicode/uchar.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

using namespace vellora;

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. Returns false at a bad sequence.
bool decodeOne(std::string_view s, std::size_t& i, char32_t& c)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    int length;
    char32_t min;
    if (b0 < 0x80) {
        c = b0;
        ++i;
        return true;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (i + length > s.size())
        return false;
    for (int k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    i += length;
    return true;
}

enum Kind
{
    Literal,
    Star,
    One,
    DotOrEnd
};
struct Unit
{
    Kind kind;
    long long value; // the folded character, or a value no character has for a stray byte
};

long long asciiFold(unsigned char b)
{
    return b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b;
}

// The name as characters when it is valid UTF-8 (folded by simple case folding), else as bytes (ASCII folded).
std::vector<long long> nameUnits(std::string_view name, bool& asText)
{
    std::vector<long long> units;
    for (std::size_t i = 0; i < name.size();) {
        char32_t c;
        if (!decodeOne(name, i, c)) {
            units.clear();
            for (const char b : name)
                units.push_back(asciiFold(static_cast<unsigned char>(b)));
            asText = false;
            return units;
        }
        units.push_back(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
    }
    asText = true;
    return units;
}

std::vector<Unit> patternUnits(std::string_view pattern, bool asText)
{
    std::vector<Unit> units;
    for (std::size_t i = 0; i < pattern.size();) {
        const auto b = static_cast<unsigned char>(pattern[i]);
        if (b == '*') {
            units.push_back({Star, 0});
            ++i;
        } else if (b == '?') {
            units.push_back({One, 0});
            ++i;
        } else if (b == '.') {
            const bool wild = i + 1 == pattern.size() || pattern[i + 1] == '*' || pattern[i + 1] == '?';
            units.push_back({wild ? DotOrEnd : Literal, '.'});
            ++i;
        } else if (!asText) {
            units.push_back({Literal, asciiFold(b)});
            ++i;
        } else {
            char32_t c;
            if (decodeOne(pattern, i, c)) {
                units.push_back({Literal, u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)});
            } else {
                units.push_back({Literal, -1 - b});
                ++i;
            }
        }
    }
    return units;
}

// match(p, n): does the pattern from p match the name from n. Memoised, so any run of stars stays cheap.
bool referenceMatch(std::string_view pattern, std::string_view name)
{
    if (pattern.empty())
        return false;
    bool asText = true;
    const std::vector<long long> n = nameUnits(name, asText);
    const std::vector<Unit> p = patternUnits(pattern, asText);
    const std::size_t width = n.size() + 1;
    std::vector<signed char> memo((p.size() + 1) * width, -1);
    auto match = [&](auto&& self, std::size_t i, std::size_t j) -> bool {
        signed char& known = memo[i * width + j];
        if (known >= 0)
            return known;
        bool result;
        const bool atEnd = j == n.size();
        if (i == p.size()) {
            result = atEnd;
        } else {
            switch (p[i].kind) {
            case Star:
                result = self(self, i + 1, j) || (!atEnd && self(self, i, j + 1));
                break;
            case One:
                // One character, never a dot; at a dot or the end it matches nothing.
                result = (atEnd || n[j] == '.') ? self(self, i + 1, j) : self(self, i + 1, j + 1);
                break;
            case DotOrEnd:
                result = atEnd ? self(self, i + 1, j) : n[j] == '.' && self(self, i + 1, j + 1);
                break;
            case Literal:
            default:
                result = !atEnd && n[j] == p[i].value && self(self, i + 1, j + 1);
                break;
            }
        }
        known = result;
        return result;
    };
    return match(match, 0, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The pattern, a zero byte, the name; names and patterns of any length, the long ones past the stack buffers.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    if (split == std::string_view::npos || size > 4096)
        return 0;
    const std::string_view pattern = input.substr(0, split);
    const std::string_view name = input.substr(split + 1);
    const bool expected = referenceMatch(pattern, name);
    if (WildcardPattern(pattern).matches(name) != expected) {
        std::fprintf(
            stderr, "wildcard: pattern and name disagree: the rules say %s\n", expected ? "match" : "no match");
        std::abort();
    }
    return 0;
}
