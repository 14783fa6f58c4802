// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellora {

// UTF-8 to code page 1251: "?" for every character the code page lacks and for every byte that is not part
// of a well-formed UTF-8 sequence (overlong forms and surrogates included).
std::string utf8ToCp1251(std::string_view utf8);

// The same where a stand-in would change the meaning (a text to look for): nothing when any character is one
// the code page lacks or any byte is not well-formed UTF-8.
std::optional<std::string> utf8ToCp1251Exactly(std::string_view utf8);

// Code page 1251 to UTF-8. The one unassigned byte, 0x98, becomes U+0098, so that no byte is lost and the
// text comes back whole through utf8ToCp1251.
std::string cp1251ToUtf8(std::string_view cp1251);

// The character a code page 1251 byte stands for; 0x98 stands for U+0098 as above.
char16_t cp1251ToUnicode(unsigned char byte);

// The code page 1251 byte of a character, or "?" when the code page lacks it.
char cp1251FromUnicode(char32_t character);

} // namespace vellora
