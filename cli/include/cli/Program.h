// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/CommandCheckpoints.h"
#include "cli/Commands.h"
#include "cli/Console.h"

#include <string>
#include <vector>

namespace vellora::cli {

// The whole of vellora-cli: reads the command line (the arguments after the program's name), carries it out on
// console and returns the exit code: 0 success, 1 failure or stopped by a signal, 2 bad usage. add and sort
// catch SIGINT, SIGTERM and SIGHUP for the rest of the process's life (see Interruption). treeEnd: see TreeEnd.
int runProgram(const std::vector<std::string>& arguments, const Console& console,
    CommandCheckpoints* checkpoints = nullptr, TreeEnd treeEnd = TreeEnd::Freed);

} // namespace vellora::cli
