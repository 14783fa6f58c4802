// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>

namespace vellora {

using CodeTable = std::array<unsigned char, 256>;

// Code page 866 to 1251 by blocks: the Cyrillic letters other than Ё come out right, the rest follows the
// block rule rather than the characters (so 866 Ё, 0xF0, becomes 0xB0 and not 1251 Ё, 0xA8).
extern const CodeTable DosToWin;

// Code page 866 to the KOI8-R byte of the same character. The eight characters that KOI8-R lacks take the
// eight KOI8-R bytes whose characters 866 lacks, so the table is a permutation.
extern const CodeTable DosToKoi;

// The inverse of DosToKoi.
extern const CodeTable KoiToDos;

} // namespace vellora
