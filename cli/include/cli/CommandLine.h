// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recognition/RecognitionSettings.h"

#include <optional>
#include <string>
#include <vector>

namespace vellora::cli {

enum class Command
{
    Add,
    Sort,
    Print,
    Help,
    Version
};
enum class SortBy
{
    Name,
    FileName
};

// What the command line asks for, checked but not yet carried out.
struct Invocation
{
    Command command = Command::Help;
    std::string catalogue;
    std::vector<std::string> paths;
    RecognitionSettings settings;
    std::string mask = "*.txt";
    bool recursive = false;
    std::optional<SortBy> sortBy;
    bool withPaths = false; // print: each book's path after its text
    bool nullEnded = false; // print: each line ended by NUL, not by a newline
};

// Thrown for a command line that cannot be carried out; the message says why.
struct UsageError
{
    std::string message;
};

Invocation parseCommandLine(const std::vector<std::string>& arguments);

extern const char* const kUsage;
extern const char* const kHelp;

} // namespace vellora::cli
