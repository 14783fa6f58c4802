// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchCommands.h"
#include "Measure.h"
#include "MemoryReport.h"

#include "catalogue/Catalogue.h"
#include "catalogue/Comparisons.h"
#include "catalogue/Sorting.h"
#include "storage/CatalogueFile.h"
#include "storage/CatalogueText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellora::bench {

namespace {

// Times loading and saving a catalogue file against plain system calls that move the same bytes,
// so that the results can be read as ratios and not only as seconds of one machine. Within a run
// the raw operation and the catalogue's own are timed in turn, and the medians of all runs are
// then divided. A separate measurement loads the file a single time and reports memory instead,
// and the save is also checked for reproducing its input.
constexpr int kRuns = 7;

// Sizes the string from fstat, then fills it in a loop, because one read may return fewer bytes
// than it was asked for.
std::string readRaw(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    struct stat info;
    fstat(fd, &info);
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    // If the file ended before the size fstat gave, the string would otherwise keep zero bytes at
    // its tail.
    bytes.resize(done);
    return bytes;
}

// The floor of a read as cat makes it: the file through a buffer of 128 KiB that is in memory already, so that
// what is timed is the system's copy of the bytes alone, however large the file.
void readThroughBuffer(const std::string& path)
{
    // The fill writes to the whole buffer on the first call and static keeps it for later ones, so
    // later runs do not pay for allocating it.
    static std::vector<char> buffer(128 * 1024, '\1');
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    while (read(fd, buffer.data(), buffer.size()) > 0) { }
    close(fd);
}

// The floor of a durable save: write the bytes to a new file beside the target, flush them to disk, rename.
void writeRaw(const std::string& path, const std::string& bytes)
{
    const std::string temporary = path + ".raw";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The tests run left to right: fsync is reached only after a full write, and the rename below
    // only after a successful fsync, so the target name is not given to bytes that were not
    // flushed.
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || fsync(fd) != 0)
        throw std::runtime_error("cannot write " + temporary);
    close(fd);
    if (rename(temporary.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot rename " + temporary);
}

// The tree is constructed in here, so a caller that times this call counts its construction too.
// The caller owns the result.
std::unique_ptr<Catalogue> loaded(const std::string& file)
{
    auto tree = std::make_unique<Catalogue>();
    LoadCatalogue(*tree, file);
    return tree;
}

// Divides medians, so one slow run hardly moves the figure: 0.8 s against 0.1 s prints 8.00. The
// goal is only printed, not compared.
void printRatio(const char* what, const Spread& ours, const Spread& raw, const char* goal)
{
    std::printf("  ratio %-52s %8.2f  (goal %s)\n", what, ours.median / raw.median, goal);
}

} // namespace

// The result is 0 when the saved file equals the input and 1 when it differs; a missed goal does
// not change it.
int runCatalogueBench(const std::string& catalogueFile)
{
    // This untimed read comes before the timed ones, and its bytes serve the parse, the raw write
    // and the final comparison.
    const std::string input = readRaw(catalogueFile);
    const std::string saved = catalogueFile + ".saved";
    std::printf("catalogue %s: %zu bytes\n", catalogueFile.c_str(), input.size());

    std::vector<double> rawRead, load, parse, rawWrite, save, format;
    std::size_t nodes = 0;
    for (int run = 0; run < kRuns; ++run) {
        rawRead.push_back(secondsOf([&] { (void)readRaw(catalogueFile); }));
        // Declared outside the timed lambda, so that destroying the tree is not counted and the
        // save and the formatting below can use it.
        std::unique_ptr<Catalogue> tree;
        load.push_back(secondsOf([&] { tree = loaded(catalogueFile); }));
        nodes = tree->nodeCount();
        {
            // The load's work between its read and the tree, over the bytes already in memory.
            Catalogue parsed;
            // The enclosing block destroys this second tree before the writes are timed.
            parse.push_back(secondsOf([&] { parseCatalogueText(parsed, input); }));
        }
        // Writes to the same path as the save after it. The order matters: the comparison after
        // the loop has to find SaveCatalogue's bytes there, not these.
        rawWrite.push_back(secondsOf([&] { writeRaw(saved, input); }));
        save.push_back(secondsOf([&] { SaveCatalogue(*tree, saved); }));
        format.push_back(secondsOf([&] { (void)formatCatalogueText(*tree); }));
    }
    const bool same = readRaw(saved) == input;
    std::remove(saved.c_str());

    printSpread("raw read of the file", spreadOf(rawRead));
    printSpread("LoadCatalogue (" + std::to_string(nodes) + " nodes)", spreadOf(load));
    printRatio("LoadCatalogue / raw read", spreadOf(load), spreadOf(rawRead), "<= 8");
    printSpread("  of which parsing the bytes into the tree", spreadOf(parse));
    printSpread("raw write of the same bytes (write, fsync, rename)", spreadOf(rawWrite));
    printSpread("SaveCatalogue", spreadOf(save));
    printRatio("SaveCatalogue / raw write", spreadOf(save), spreadOf(rawWrite), "<= 1.5");
    printSpread("  of which formatting the tree's text", spreadOf(format));
    std::printf("  saved file %s the loaded one\n", same ? "is byte-identical to" : "DIFFERS from");

    constexpr int kSortRuns = 3;
    // Named members rather than a structured binding: clang 14 does not let a lambda capture a binding.
    struct SortCase
    {
        const char* name;
        int (*comparison)(const CatalogueNode&, const CatalogueNode&);
    };
    for (const SortCase& sort : {SortCase {"SortTree(CompareByName) (goal < 0.3 s)", &CompareByName},
             SortCase {"SortTree(CompareByFileName)", &CompareByFileName}}) {
        std::vector<double> times;
        for (int run = 0; run < kSortRuns; ++run) {
            // Loaded afresh for each run and outside the timing, since a tree already sorted would
            // give the next run different work.
            auto tree = loaded(catalogueFile);
            times.push_back(secondsOf([&] { SortTree(*tree, sort.comparison); }));
        }
        printSpread(sort.name, spreadOf(times));
    }
    return same ? 0 : 1;
}

// The result is 0 whatever the ratio; goal only appears in the printed text.
int runLoadBench(const std::string& catalogueFile, double goal)
{
    std::vector<double> raw, load;
    std::size_t nodes = 0;
    for (int run = 0; run < kRuns; ++run) {
        raw.push_back(secondsOf([&] { readThroughBuffer(catalogueFile); }));
        std::unique_ptr<Catalogue> tree;
        load.push_back(secondsOf([&] { tree = loaded(catalogueFile); }));
        nodes = tree->nodeCount();
    }
    printSpread("read of the file through a 128 KiB buffer, as cat reads it", spreadOf(raw));
    printSpread("LoadCatalogue (" + std::to_string(nodes) + " nodes)", spreadOf(load));
    const std::string goalText = "<= " + std::to_string(static_cast<int>(goal));
    printRatio("LoadCatalogue / read as cat reads", spreadOf(load), spreadOf(raw), goalText.c_str());
    return 0;
}

int runLoadPeakBench(const std::string& catalogueFile)
{
    // Run in a process of its own, so that no earlier work has left memory behind to reuse.
    const double start = peakResidentMiB();
    // Taken before the tree is constructed, so that what the tree allocates falls into the
    // difference computed after the load.
    const double residentBefore = residentMiB();
    Catalogue tree;
    const double seconds = secondsOf([&] { LoadCatalogue(tree, catalogueFile); });
    std::printf("%-58s %8.4f s\n", "LoadCatalogue once, in a fresh process (as at start-up)", seconds);
    std::printf("%-58s %8.1f MiB  (process peak; %.1f MiB before the load)\n", "Peak memory of LoadCatalogue",
        peakResidentMiB(), start);
    // Measured while the tree is still alive. Unlike the peak printed above, it leaves out memory
    // the load used for a time and gave back to the system.
    const double resident = residentMiB() - residentBefore;
    std::printf("%-58s %8.1f MiB  (%zu nodes)\n", "Resident size of the loaded tree", resident, tree.nodeCount());
    printMemoryUse(tree, resident);
    return 0;
}

} // namespace vellora::bench
