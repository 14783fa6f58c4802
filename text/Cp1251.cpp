// SPDX-License-Identifier: GPL-3.0-or-later

#include "text/Cp1251.h"

#include "text/Utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vellora {

namespace {

// The characters of the bytes 0x80 to 0xFF.
constexpr std::array<char32_t, 128> upperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 0x98 is unassigned
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // 0xF8
};

struct Encoding
{
    char32_t codePoint;
    unsigned char byte;
};

// Inverts upperHalf, so a change there carries over by itself. Index 0x4F, for example, yields the
// pair U+041F and 0xCF. The sort is needed because byte order is not code point order: 0x88 is
// U+20AC, while 0x8A is U+0409. Running std::sort at compile time takes C++20.
constexpr std::array<Encoding, 128> makeEncodings()
{
    std::array<Encoding, 128> encodings {};
    for (std::size_t i = 0; i < upperHalf.size(); ++i)
        encodings[i] = {upperHalf[i], static_cast<unsigned char>(0x80 + i)};
    std::sort(encodings.begin(), encodings.end(),
        [](const Encoding& a, const Encoding& b) { return a.codePoint < b.codePoint; });
    return encodings;
}

constexpr std::array<Encoding, 128> encodings = makeEncodings();

std::optional<char> encodeExactly(char32_t codePoint)
{
    if (codePoint < 0x80)
        return static_cast<char>(codePoint);
    // The Russian alphabet but Ё and ё, most of any Russian text, stands in one run, А to я at 0xC0 to 0xFF.
    if (codePoint >= 0x0410 && codePoint <= 0x044F)
        return static_cast<char>(codePoint - 0x0410 + 0xC0);
    const auto it = std::lower_bound(
        encodings.begin(), encodings.end(), codePoint, [](const Encoding& e, char32_t cp) { return e.codePoint < cp; });
    if (it == encodings.end() || it->codePoint != codePoint)
        return std::nullopt;
    return static_cast<char>(it->byte);
}

char encode(char32_t codePoint)
{
    return encodeExactly(codePoint).value_or('?');
}

} // namespace

std::string utf8ToCp1251(std::string_view utf8)
{
    // Never longer than the UTF-8: each character gives one byte.
    std::string out(utf8.size(), '\0');
    std::size_t length = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t codePoint = 0;
        if (decodeUtf8(utf8, i, codePoint)) {
            out[length++] = encode(codePoint);
        } else {
            // One "?" per stray byte: the bytes after a broken lead are judged on their own.
            out[length++] = '?';
            ++i;
        }
    }
    out.resize(length);
    return out;
}

// Gives up at the first failure and drops what was built so far. Empty input yields an empty
// string, not nullopt, and a "?" in the input is kept as an ordinary character.
std::optional<std::string> utf8ToCp1251Exactly(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t codePoint = 0;
        if (!decodeUtf8(utf8, i, codePoint))
            return std::nullopt;
        const std::optional<char> byte = encodeExactly(codePoint);
        if (!byte)
            return std::nullopt;
        out.push_back(*byte);
    }
    return out;
}

std::string cp1251ToUtf8(std::string_view cp1251)
{
    std::string out;
    // Two bytes suit Cyrillic letters; signs from U+0800 up, such as U+20AC, take three, so the
    // string may still grow.
    out.reserve(cp1251.size() * 2);
    for (const char c : cp1251) {
        // Where char is signed, bytes from 0x80 are negative and would pass for ASCII in the test
        // below.
        const auto b = static_cast<unsigned char>(c);
        appendUtf8(out, b < 0x80 ? char32_t(b) : upperHalf[b - 0x80]);
    }
    return out;
}

char16_t cp1251ToUnicode(unsigned char byte)
{
    // The highest entry is U+2122, so the cast to 16 bits loses nothing.
    return byte < 0x80 ? static_cast<char16_t>(byte) : static_cast<char16_t>(upperHalf[byte - 0x80]);
}

char cp1251FromUnicode(char32_t character)
{
    return encode(character);
}

} // namespace vellora
