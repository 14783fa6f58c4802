// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellora {

// The parts of the name order that a sort keeps per node (see Comparisons.h): two texts compare as their
// collation keys do, as bytes; where those are equal, the text with fewer hyphen-like bytes comes first, then the
// texts' own bytes decide.

// Writes text's collation key (it ends in its only 0x00) to out if it fits in capacity bytes, and returns its
// length either way, so that a caller with too little room can try again. May be called from any thread.
std::size_t writeCollationKey(std::string_view text, unsigned char* out, std::size_t capacity);

// How many of text's bytes the name order passes over.
std::size_t hyphenLikeCount(std::string_view text);

// The same order without keys, for a few texts, where making a key for each would cost several comparisons:
// a text decoded for collation is appended to out without the bytes the order passes over (their count is
// returned), and two texts so decoded collate as their keys compare, -1, 0 or 1. May be called from any thread.
std::size_t appendCollatedText(std::string_view text, std::u16string& out);
int collateTexts(const char16_t* a, std::size_t aLength, const char16_t* b, std::size_t bLength);

} // namespace vellora
