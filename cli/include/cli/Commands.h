// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/CommandCheckpoints.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"

namespace vellora::cli {

// What becomes of the tree of a command that loads one, once the command is done with it: freed, or left for the
// process's end to take back. Only a program that ends right after the command may leave it: taking a million
// nodes apart costs a tenth of such a command, and the system takes back the memory whole anyway.
enum class TreeEnd
{
    Freed,
    LeftToExit,
};

// Carries out a checked command line; returns the process's exit code. Errors go to console.err. A stop asked for
// by a signal is taken from Interruption.
int runCommand(const Invocation& invocation, const Console& console, CommandCheckpoints* checkpoints = nullptr,
    TreeEnd treeEnd = TreeEnd::Freed);

} // namespace vellora::cli
