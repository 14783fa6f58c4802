#include "CommandLine.h"
#include "Commands.h"
#include "Interruption.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace vellora::cli;
    std::ios::sync_with_stdio(false);
    try {
        const Invocation invocation = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        // Only the commands that write the catalogue have anything to finish before they stop.
        if (invocation.command == Command::Add || invocation.command == Command::Sort)
            Interruption::catchSignals();
        const int status = runCommand(invocation, std::cout, std::cerr, isatty(STDOUT_FILENO) != 0);
        std::cout.flush();
        return std::cout ? status : 1;
    } catch (const UsageError& e) {
        std::cerr << "vellora-cli: " << e.message << '\n' << kUsage << "Try 'vellora-cli --help'.\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "vellora-cli: " << e.what() << '\n';
        return 1;
    }
}
