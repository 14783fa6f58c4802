// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdio>
#include <functional>
#include <iosfwd>

namespace vellora::cli {

// Where a command writes, and what those outputs are shown on.
struct Console
{
    std::ostream& out;
    std::ostream& err;
    // out is shown on a terminal, where texts from books are written escaped.
    bool outIsTerminal = false;
    // The terminal on which add shows its progress line; null shows none.
    std::FILE* progress = nullptr;
    // Once out has gone bad: why writing to it failed, as an errno value (0 when that is not known).
    std::function<int()> outError {};
};

// The process's own: standard output and standard error, the progress line on standard error when that is a
// terminal. Standard output keeps the reason of a failed write.
Console standardConsole();

} // namespace vellora::cli
