// SPDX-License-Identifier: GPL-3.0-or-later

#include "CaseFold.h"

#include <array>

namespace vellora {

namespace {

// Capital and small letter pairs of code page 1251 beyond A-Z and the А-Я block.
constexpr std::pair<unsigned char, unsigned char> kExtraPairs[] = {
    {0x80, 0x90}, // Ђ ђ
    {0x81, 0x83}, // Ѓ ѓ
    {0x8A, 0x9A}, // Љ љ
    {0x8C, 0x9C}, // Њ њ
    {0x8D, 0x9D}, // Ќ ќ
    {0x8E, 0x9E}, // Ћ ћ
    {0x8F, 0x9F}, // Џ џ
    {0xA1, 0xA2}, // Ў ў
    {0xA3, 0xBC}, // Ј ј
    {0xA5, 0xB4}, // Ґ ґ
    {0xA8, 0xB8}, // Ё ё
    {0xAA, 0xBA}, // Є є
    {0xAF, 0xBF}, // Ї ї
    {0xB2, 0xB3}, // І і
    {0xBD, 0xBE}, // Ѕ ѕ
};

constexpr std::array<unsigned char, 256> makeFoldTable()
{
    std::array<unsigned char, 256> table {};
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<unsigned char>(b);
    for (int b = 'A'; b <= 'Z'; ++b)
        table[b] = static_cast<unsigned char>(b + 0x20);
    for (int b = 0xC0; b <= 0xDF; ++b)
        table[b] = static_cast<unsigned char>(b + 0x20);
    for (auto [capital, small] : kExtraPairs)
        table[capital] = small;
    return table;
}

constexpr std::array<unsigned char, 256> kFold = makeFoldTable();

// Advances i past ignored bytes; returns false at the end of text.
inline bool nextWeighted(std::string_view text, std::size_t& i)
{
    while (i < text.size() && isIgnoredByte(static_cast<unsigned char>(text[i])))
        ++i;
    return i < text.size();
}

} // namespace

unsigned char foldByte(unsigned char b)
{
    return kFold[b];
}

bool foldedEquals(std::string_view a, std::string_view b)
{
    // Most matches are the very same bytes (an author's name on each of their books).
    if (a == b)
        return true;
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        const bool moreA = nextWeighted(a, i);
        const bool moreB = nextWeighted(b, j);
        if (!moreA || !moreB)
            return moreA == moreB;
        if (kFold[static_cast<unsigned char>(a[i])] != kFold[static_cast<unsigned char>(b[j])])
            return false;
        ++i;
        ++j;
    }
}

std::uint64_t foldedHash(std::string_view text)
{
    // FNV-1a over the folded weighted bytes, so that texts that compare equal hash equal.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (isIgnoredByte(b))
            continue;
        hash ^= kFold[b];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace vellora
