#pragma once

#include "CommandLine.h"

#include <iosfwd>

namespace vellora::cli {

// Carries out a checked command line; returns the process's exit code. Errors go to err. outIsTerminal says
// that out is shown on a terminal, where texts from books are written escaped.
int runCommand(const Invocation& invocation, std::ostream& out, std::ostream& err, bool outIsTerminal);

} // namespace vellora::cli
