// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vellora {

// Equality of node texts with letter case ignored, as the catalogue finds authors, groups and titles.
// It is a byte fold over code page 1251: the bytes 0x00 and 0xAD (soft hyphen) carry no weight and are
// dropped, every capital/small pair of the code page folds to one byte, and everything else compares as it
// stands (Ё differs from Е, hyphens and trailing spaces count). Being a byte fold, it can be hashed.

// The folded byte of b (small letters map to their capitals' common form).
unsigned char foldByte(unsigned char b);
// True when b carries no weight in the comparison.
inline bool isIgnoredByte(unsigned char b)
{
    return b == 0x00 || b == 0xAD;
}

bool foldedEquals(std::string_view a, std::string_view b);
std::uint64_t foldedHash(std::string_view text);

} // namespace vellora
