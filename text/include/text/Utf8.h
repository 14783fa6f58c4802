// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellora {

// Decodes the well-formed UTF-8 sequence at text[i] into c and advances i past it. Returns false, with i
// unchanged, where the bytes are ill-formed: overlong forms, surrogates and values past U+10FFFF included, as
// Unicode requires (the range allowed for the second byte is what rules those out).
inline bool decodeUtf8(std::string_view text, std::size_t& i, char32_t& c)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const auto within = [](unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; };
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        c = lead;
        ++i;
        return true;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return false;
    }
    if (text.size() - i < length || !within(at(1), low, high))
        return false;
    for (std::size_t k = 2; k < length; ++k)
        if (!within(at(k), 0x80, 0xBF))
            return false;
    for (std::size_t k = 1; k < length; ++k)
        value = (value << 6) | (at(k) & 0x3F);
    c = value;
    i += length;
    return true;
}

// Appends the UTF-8 form of a character of the Basic Multilingual Plane (every character of the 8-bit code pages
// lies there).
inline void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace vellora
