#include "cli/Program.h"

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Interruption.h"

#include <exception>
#include <ostream>

namespace vellora::cli {

int runProgram(const std::vector<std::string>& arguments, const Console& console, CommandCheckpoints* checkpoints)
{
    try {
        const Invocation invocation = parseCommandLine(arguments);
        // Only the commands that write the catalogue have anything to finish before they stop.
        if (invocation.command == Command::Add || invocation.command == Command::Sort)
            Interruption::catchSignals();
        const int status = runCommand(invocation, console, checkpoints);
        console.out.flush();
        return console.out ? status : 1;
    } catch (const UsageError& e) {
        console.err << "vellora-cli: " << e.message << '\n' << kUsage << "Try 'vellora-cli --help'.\n";
        return 2;
    } catch (const std::exception& e) {
        console.err << "vellora-cli: " << e.what() << '\n';
        return 1;
    }
}

} // namespace vellora::cli
