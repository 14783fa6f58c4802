// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Console.h"

#include "DescriptorOutput.h"

#include <iostream>

#include <unistd.h>

namespace vellora::cli {

// Builds the Console over the process's standard output and error. The buffer and its stream are
// static because the returned Console goes on using them after the call.
Console standardConsole()
{
    static DescriptorOutput output(STDOUT_FILENO);
    static std::ostream out(&output);
    return Console {.out = out,
        .err = std::cerr,
        .outIsTerminal = isatty(STDOUT_FILENO) != 0,
        .progress = isatty(STDERR_FILENO) != 0 ? stderr : nullptr,
        .outError = [] { return output.error(); }};
}

} // namespace vellora::cli
