#include "cli/TerminalText.h"

namespace vellora::cli {

namespace {

bool isControl(unsigned char b)
{
    return b < 0x20 || b == 0x7F || b == 0x98;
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
            shown.push_back('\\');
            shown.push_back(static_cast<char>('0' + (b >> 6)));
            shown.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
            shown.push_back(static_cast<char>('0' + (b & 7)));
        } else {
            shown.push_back(ch);
        }
    }
    return shown;
}

} // namespace vellora::cli
