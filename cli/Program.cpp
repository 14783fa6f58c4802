// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Program.h"

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Interruption.h"

#include <cstring>
#include <exception>
#include <ostream>

namespace vellora::cli {

namespace {

// As cat and the other tools say it: output that could not be written is a failure, and its reason is told.
int reportWriteError(const Console& console)
{
    const int error = console.outError ? console.outError() : 0;
    console.err << "vellora-cli: write error";
    if (error != 0)
        console.err << ": " << std::strerror(error);
    console.err << '\n';
    return 1;
}

} // namespace

int runProgram(
    const std::vector<std::string>& arguments, const Console& console, CommandCheckpoints* checkpoints, TreeEnd treeEnd)
{
    try {
        const Invocation invocation = parseCommandLine(arguments);
        // Only the commands that write the catalogue have anything to finish before they stop.
        if (invocation.command == Command::Add || invocation.command == Command::Sort)
            Interruption::catchSignals();
        const int status = runCommand(invocation, console, checkpoints, treeEnd);
        console.out.flush();
        return console.out ? status : reportWriteError(console);
    } catch (const UsageError& e) {
        console.err << "vellora-cli: " << e.message << '\n' << kUsage << "Try 'vellora-cli --help'.\n";
        return 2;
    } catch (const std::exception& e) {
        console.err << "vellora-cli: " << e.what() << '\n';
        return 1;
    }
}

} // namespace vellora::cli
