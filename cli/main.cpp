// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Console.h"
#include "cli/Program.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    return vellora::cli::runProgram(std::vector<std::string>(argv + 1, argv + argc), vellora::cli::standardConsole());
}
