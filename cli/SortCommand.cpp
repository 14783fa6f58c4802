// SPDX-License-Identifier: GPL-3.0-or-later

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

namespace vellora::cli {

// Loads the catalogue under an exclusive lock, sorts the tree in memory and writes it back through
// saveHeld. The session stays open from load to save, so the order written is that of the tree
// just read. sortBy must hold a value by now, as it is dereferenced unchecked.
int runSort(const Invocation& invocation, const Console& console, CommandCheckpoints& checkpoints, TreeEnd treeEnd)
{
    const CommandTree held(treeEnd);
    Catalogue& tree = *held;
    CatalogueSession session(invocation.catalogue);
    if (!openAndLoad(session, tree, CatalogueFile::Access::Exclusive, false, console.err))
        return 1;
    checkpoints.catalogueLoaded();
    SortTree(tree, *invocation.sortBy == SortBy::Name ? CompareByName : CompareByFileName);
    // A stop before the save leaves the file as it was; only the order would have changed.
    if (Interruption::requested())
        return reportInterruption(invocation.catalogue, false, console.err);
    if (!saveHeld(tree, session, checkpoints, console.err))
        return 1;
    // A signal that came during the save is seen only here, with the new order already written;
    // hence true where the earlier report passes false.
    return Interruption::requested() ? reportInterruption(invocation.catalogue, true, console.err) : 0;
}

} // namespace vellora::cli
