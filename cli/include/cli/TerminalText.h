// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

namespace vellora::cli {

// A node text in code page 1251 made safe to show on a terminal: a book's head may hold escape sequences that
// would move the cursor, retitle the window or worse. Each control byte (0x00-0x1F, 0x7F, and 0x98, which
// stands for a C1 control) becomes a backslash and three octal digits, and a backslash becomes two, so
// that what is shown can still be told apart from a text that holds those characters. Still code page 1251.
std::string escapeForTerminal(std::string_view cp1251);

// A path, in the file system's bytes (UTF-8 as a rule), made safe to show on a terminal by the same escapes: the
// C0 controls, DEL and a backslash as above, and, since the terminal reads it as UTF-8, every C1 control
// (U+0080-U+009F) and every byte that is not part of valid UTF-8 as its bytes in octal. The rest is left as it is.
std::string escapePathForTerminal(std::string_view path);

} // namespace vellora::cli
