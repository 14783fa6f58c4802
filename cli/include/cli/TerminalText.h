#pragma once

#include <string>
#include <string_view>

namespace vellora::cli {

// A node text in code page 1251 made safe to show on a terminal: a book's head may hold escape sequences that
// would move the cursor, retitle the window or worse. Each control byte (0x00-0x1F, 0x7F, and 0x98, which
// stands for a C1 control) becomes a backslash and three octal digits, and a backslash becomes two, so
// that what is shown can still be told apart from a text that holds those characters. Still code page 1251.
std::string escapeForTerminal(std::string_view cp1251);

} // namespace vellora::cli
