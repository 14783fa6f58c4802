// SPDX-License-Identifier: GPL-3.0-or-later

#include "AddImport.h"
#include "CommandCatalogue.h"
#include "CommandRuns.h"
#include "catalogue/Catalogue.h"
#include "catalogue/Comparisons.h"
#include "catalogue/Sorting.h"
#include "cli/CommandCheckpoints.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/Interruption.h"
#include "cli/Progress.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace vellora::cli {

namespace {

// The paths of the command line that exist. One that does not (a typing slip, most likely) is no book: it is named
// on err and left out, and missing says so. A path that exists but cannot be read is kept, and becomes a "Dead"
// book as any file that cannot be opened does.
std::vector<std::string> existingPaths(const std::vector<std::string>& paths, std::ostream& err, bool& missing)
{
    std::vector<std::string> existing;
    existing.reserve(paths.size());
    for (const std::string& path : paths) {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
            err << "vellora-cli: " << path << ": " << std::strerror(errno) << '\n';
            missing = true;
            continue;
        }
        existing.push_back(path);
    }
    return existing;
}

} // namespace

int runAdd(const Invocation& invocation, const Console& console, CommandCheckpoints& checkpoints, TreeEnd treeEnd)
{
    const CommandTree held(treeEnd);
    Catalogue& tree = *held;
    CatalogueSession session(invocation.catalogue);
    if (!openAndLoad(session, tree, CatalogueFile::Access::Exclusive, true, console.err))
        return 1;
    checkpoints.catalogueLoaded();
    if (Interruption::requested())
        return reportInterruption(invocation.catalogue, false, console.err);

    bool missing = false;
    Invocation existing = invocation;
    existing.paths = existingPaths(invocation.paths, console.err, missing);
    int status = missing ? 1 : 0;

    Progress progress(console.progress);
    IndexFilingCounts index;
    try {
        importPaths(tree, existing, progress, checkpoints, index);
        progress.finish();
    } catch (const std::exception& e) {
        // The import ends here; the books added so far stay and are saved.
        progress.finish();
        console.err << "vellora-cli: " << e.what() << '\n';
        status = 1;
    }
    if (index.any())
        console.err << "vellora-cli: " << indexSummary(index) << '\n';
    // A stop asked for during the import skips the sort: only the save is left, so that nothing is lost.
    if (invocation.sortBy && !Interruption::requested())
        SortTree(tree, *invocation.sortBy == SortBy::Name ? CompareByName : CompareByFileName);
    if (!saveHeld(tree, session, checkpoints, console.err))
        return 1;
    if (Interruption::requested())
        return reportInterruption(invocation.catalogue, true, console.err);
    return status;
}

} // namespace vellora::cli
