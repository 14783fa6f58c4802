#include "AddImport.h"
#include "CommandCatalogue.h"
#include "CommandRuns.h"
#include "catalogue/Catalogue.h"
#include "catalogue/Comparisons.h"
#include "catalogue/Sorting.h"
#include "cli/CommandCheckpoints.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/Interruption.h"
#include "cli/Progress.h"

#include <ostream>

namespace vellora::cli {

int runAdd(const Invocation& invocation, const Console& console, CommandCheckpoints& checkpoints)
{
    Catalogue tree;
    CatalogueSession session(invocation.catalogue);
    if (!openAndLoad(session, tree, CatalogueFile::Access::Exclusive, true, console.err))
        return 1;
    checkpoints.catalogueLoaded();
    if (Interruption::requested())
        return reportInterruption(invocation.catalogue, false, console.err);

    Progress progress(console.progress);
    int status = 0;
    try {
        importPaths(tree, invocation, progress, checkpoints);
        progress.finish();
    } catch (const std::exception& e) {
        // The import ends here; the books added so far stay and are saved.
        progress.finish();
        console.err << "vellora-cli: " << e.what() << '\n';
        status = 1;
    }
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
