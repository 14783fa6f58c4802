// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Commands.h"

#include "CommandRuns.h"
#include "version/Version.h"

#include <ostream>

namespace vellora::cli {

// Hands a parsed command line to the function of its command and returns the exit code; help and
// version are answered here. A null checkpoints is replaced by a local object, as runAdd and
// runSort take a reference.
int runCommand(const Invocation& invocation, const Console& console, CommandCheckpoints* checkpoints, TreeEnd treeEnd)
{
    CommandCheckpoints none;
    CommandCheckpoints& at = checkpoints ? *checkpoints : none;
    switch (invocation.command) {
    case Command::Add:
        return runAdd(invocation, console, at, treeEnd);
    case Command::Sort:
        return runSort(invocation, console, at, treeEnd);
    case Command::Print:
        return runPrint(invocation, console);
    case Command::Help:
        console.out << kHelp;
        return 0;
    case Command::Version:
        console.out << "vellora-cli " << kVersion << '\n';
        return 0;
    }
    // Reached only by a value with no case above.
    return 2;
}

} // namespace vellora::cli
