#pragma once

#include "CommandLine.h"

#include <iosfwd>

namespace vellora::cli {

// Carries out a checked command line; returns the process's exit code. Errors go to err.
int runCommand(const Invocation& invocation, std::ostream& out, std::ostream& err);

} // namespace vellora::cli
