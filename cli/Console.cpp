#include "cli/Console.h"

#include <iostream>
#include <unistd.h>

namespace vellora::cli {

Console standardConsole()
{
    return Console {.out = std::cout,
        .err = std::cerr,
        .outIsTerminal = isatty(STDOUT_FILENO) != 0,
        .progress = isatty(STDERR_FILENO) != 0 ? stderr : nullptr};
}

} // namespace vellora::cli
