// SPDX-License-Identifier: GPL-3.0-or-later

#include "AddImport.h"

#include "cli/CommandCheckpoints.h"
#include "cli/CommandLine.h"
#include "cli/Interruption.h"
#include "cli/Progress.h"
#include "import/BookDestination.h"
#include "import/BookImport.h"

#include <utility>

namespace vellora::cli {

namespace {

// Each book goes straight into the tree on this thread; the progress line and the checkpoints count it.
class IntoTreeCounted : public InsertIntoCatalogue
{
public:
    IntoTreeCounted(Catalogue& tree, Progress& progress, CommandCheckpoints& checkpoints)
        : InsertIntoCatalogue(tree)
        , m_progress(progress)
        , m_checkpoints(checkpoints)
    {
    }
    void add(RecognisedBook&& book) override
    {
        InsertIntoCatalogue::add(std::move(book));
        m_progress.fileDone();
        m_checkpoints.bookAdded(count());
    }

private:
    Progress& m_progress;
    CommandCheckpoints& m_checkpoints;
};

class StopOnSignal : public ImportHooks
{
public:
    bool cancelRequested() override { return Interruption::requested(); }
};

} // namespace

void importPaths(Catalogue& tree, const Invocation& invocation, Progress& progress, CommandCheckpoints& checkpoints)
{
    IntoTreeCounted books(tree, progress, checkpoints);
    StopOnSignal hooks;
    Import(ImportRequest::forPaths(invocation.paths, invocation.mask, invocation.recursive, invocation.settings), books,
        hooks);
}

} // namespace vellora::cli
