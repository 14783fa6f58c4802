// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Console.h"
#include "cli/Program.h"
#include "formats/ZipArchive.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

// The process ends right after the command, so its tree is left for the system to take back, except where a
// sanitizer looks for leaks or races and must see every block freed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kTreeEnd = vellora::cli::TreeEnd::Freed;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(leak_sanitizer)
constexpr auto kTreeEnd = vellora::cli::TreeEnd::Freed;
#else
constexpr auto kTreeEnd = vellora::cli::TreeEnd::LeftToExit;
#endif
#else
constexpr auto kTreeEnd = vellora::cli::TreeEnd::LeftToExit;
#endif

} // namespace

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    vellora::settleLocalTimeZone();
    return vellora::cli::runProgram(
        std::vector<std::string>(argv + 1, argv + argc), vellora::cli::standardConsole(), nullptr, kTreeEnd);
}
