// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/CommandCheckpoints.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"

namespace vellora::cli {

// Carries out a checked command line; returns the process's exit code. Errors go to console.err. A stop asked for
// by a signal is taken from Interruption.
int runCommand(const Invocation& invocation, const Console& console, CommandCheckpoints* checkpoints = nullptr);

} // namespace vellora::cli
