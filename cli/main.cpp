#include "CommandLine.h"
#include "Commands.h"

#include <iostream>

int main(int argc, char** argv)
{
    using namespace vellora::cli;
    std::ios::sync_with_stdio(false);
    try {
        const Invocation invocation = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        const int status = runCommand(invocation, std::cout, std::cerr);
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
