// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/TerminalText.h"

#include <algorithm>

namespace vellora::cli {

namespace {

// Copies text while turning the bytes a terminal would act on into visible octal. Both escapers
// write through appendOctal but judge bytes differently: code page 1251 is decided one byte at a
// time, whereas a path must first be grouped into UTF-8 sequences by utf8SequenceAt. isControl
// fits only the first, since 0x98 is an ordinary continuation byte in UTF-8, as in U+0418 (0xD0
// 0x98).
bool isControl(unsigned char b)
{
    return b < 0x20 || b == 0x7F || b == 0x98;
}

// Three digits whatever the value, so a digit that follows in the text cannot be taken for part of
// the escape: 0x1B gives 0, 3, 3 and shows as \033.
void appendOctal(std::string& shown, unsigned char b)
{
    shown.push_back('\\');
    shown.push_back(static_cast<char>('0' + (b >> 6)));
    shown.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
    shown.push_back(static_cast<char>('0' + (b & 7)));
}

// The length of the valid UTF-8 sequence that starts text, or 0: no overlong form, no surrogate, nothing past
// U+10FFFF.
std::size_t utf8SequenceAt(std::string_view text)
{
    // text must not be empty: its first byte is read before any size check.
    const auto at = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be an overlong form of something under U+0800;
        // after 0xED one above 0x9F would be a surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // The same for four bytes: 0xF0 needs 0x90 to reach U+10000, and 0xF4 may go no higher
        // than 0x8F to stay within U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size is tested first, so that at(1) is not read past the end of a cut-off sequence.
    if (text.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

std::string escapeForTerminal(std::string_view cp1251)
{
    std::string shown;
    shown.reserve(cp1251.size());
    for (const char ch : cp1251) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\\') {
            shown += "\\\\";
        } else if (isControl(b)) {
            appendOctal(shown, b);
        } else {
            shown.push_back(ch);
        }
    }
    return shown;
}

std::string escapePathForTerminal(std::string_view path)
{
    std::string shown;
    shown.reserve(path.size());
    for (std::size_t i = 0; i < path.size();) {
        const auto b = static_cast<unsigned char>(path[i]);
        if (b < 0x80) {
            if (b == '\\')
                shown += "\\\\";
            else if (b < 0x20 || b == 0x7F)
                appendOctal(shown, b);
            else
                shown.push_back(path[i]);
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceAt(path.substr(i));
        // U+0080-U+009F, the C1 controls, are 0xC2 0x80 to 0xC2 0x9F.
        const bool c1 = length == 2 && b == 0xC2 && static_cast<unsigned char>(path[i + 1]) <= 0x9F;
        if (length == 0 || c1) {
            // A C1 control is escaped whole: 0xC2 0x9B becomes \302\233. An invalid byte goes
            // alone, so that the next one is looked at afresh: 0xE2 before an A gives \342 and
            // then A.
            for (std::size_t k = 0; k < std::max<std::size_t>(length, 1); ++k)
                appendOctal(shown, static_cast<unsigned char>(path[i + k]));
            i += std::max<std::size_t>(length, 1);
            continue;
        }
        shown.append(path.substr(i, length));
        i += length;
    }
    return shown;
}

} // namespace vellora::cli
