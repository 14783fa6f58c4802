// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchCommands.h"

#include "formats/ZipArchive.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Printed when no branch in main matches, so a new command needs both a branch there and an entry
// here.
const char* const kUsage = "usage: vellora-bench insert | insert-growth | tree-memory | catalogue FILE | load FILE GOAL |\n"
                           "                     load-peak FILE | find FILE |\n"
                           "                     paths FILE WITH-PATHS | session-peak WITH-PATHS |\n"
                           "                     undo FILE | recognise DIR | guess CORPUS |\n"
                           "                     import DIR MASK THREADS [SAVE-TO] |\n"
                           "                     formats DIR FILES MEMBERS | inpx DIR RECORDS |\n"
                           "                     peak COMMAND...\n";

}

// Picks a benchmark by its first word and the exact number of arguments, and returns that
// benchmark's result as the exit status. A known command with the wrong number of arguments
// matches no branch and ends at the usage text, just as an unknown one does.
int main(int argc, char** argv)
{
    using namespace vellora::bench;
    vellora::settleLocalTimeZone();
    // The program name is dropped, so args[0] is the command and the counts below include it:
    // "load FILE GOAL" has size 3.
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 1 && args[0] == "insert")
            return runInsertBench();
        if (args.size() == 1 && args[0] == "insert-growth")
            return runInsertGrowthBench();
        if (args.size() == 1 && args[0] == "tree-memory")
            return runTreeMemoryBench();
        if (args.size() == 2 && args[0] == "catalogue")
            return runCatalogueBench(args[1]);
        // std::stod throws on text that doesn't start with a number, as std::stoul does in the
        // branches below; the handler at the end then reports it and the status is 1, without the
        // usage text.
        if (args.size() == 3 && args[0] == "load")
            return runLoadBench(args[1], std::stod(args[2]));
        if (args.size() == 2 && args[0] == "load-peak")
            return runLoadPeakBench(args[1]);
        if (args.size() == 3 && args[0] == "paths")
            return runPathsBench(args[1], args[2]);
        if (args.size() == 2 && args[0] == "session-peak")
            return runSessionPeakBench(args[1]);
        if (args.size() == 2 && args[0] == "find")
            return runFindBench(args[1]);
        if (args.size() == 2 && args[0] == "undo")
            return runUndoBench(args[1]);
        if (args.size() == 2 && args[0] == "recognise")
            return runRecognitionBench(args[1]);
        if (args.size() == 2 && args[0] == "guess")
            return runEncodingGuessBench(args[1]);
        // SAVE-TO is optional: with four arguments an empty string is passed in its place.
        if ((args.size() == 4 || args.size() == 5) && args[0] == "import")
            return runImportBench(args[1], args[2], std::stoul(args[3]), args.size() == 5 ? args[4] : std::string());
        if (args.size() == 4 && args[0] == "formats")
            return runBookFormatsBench(args[1], std::stoul(args[2]), std::stoul(args[3]));
        if (args.size() == 3 && args[0] == "inpx")
            return runInpxBench(args[1], std::stoul(args[2]));
        // Takes any number of words after "peak", and at least one, which runPeakOf relies on. The
        // child's exit status becomes this program's own.
        if (args.size() >= 2 && args[0] == "peak")
            return runPeakOf(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vellora-bench: %s\n", e.what());
        return 1;
    }
    std::fputs(kUsage, stderr);
    // Status 2 marks a command line that matched nothing, while an exception gives 1.
    return 2;
}
