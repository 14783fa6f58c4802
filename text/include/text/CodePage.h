// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

namespace vellora {

// The code pages a book file may be written in.
enum class CodePage
{
    Cp866,
    Cp1251,
    Koi8r,
    Utf8,
};

// The character a byte stands for in one of the 8-bit code pages (not Utf8), by the published tables of each
// (KOI8-R as in RFC 1489). Code page 1251's unassigned 0x98 stands for U+0098, as in cp1251ToUnicode.
char32_t characterOf(CodePage page, unsigned char byte);

// text, written in page, in code page 1251 character for character: "?" for every character that 1251 lacks
// and, from UTF-8, for every byte that is not part of a well-formed sequence. ASCII bytes come out as they are,
// and no byte of 0x80 or above ever becomes one other than "?".
std::string toCp1251(std::string_view text, CodePage page);

// The same in place: an 8-bit text keeps its length and its storage.
void convertToCp1251(std::string& text, CodePage page);

} // namespace vellora
