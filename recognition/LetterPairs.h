// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>
#include <cstdint>

namespace vellora {

// How often one letter class followed another in Russian text, and one letter case another: the counts from
// which the code page guess takes its odds. Made from a corpus by bench/encoding-corpus.py.
constexpr int LetterClasses = 35;
constexpr int CaseClasses = 3;

using LetterPairCounts = std::array<std::array<std::uint32_t, LetterClasses>, LetterClasses>;
using CasePairCounts = std::array<std::array<std::uint32_t, CaseClasses>, CaseClasses>;

extern const LetterPairCounts letterPairCounts;
extern const CasePairCounts casePairCounts;

} // namespace vellora
