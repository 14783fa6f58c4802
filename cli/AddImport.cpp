// SPDX-License-Identifier: GPL-3.0-or-later

#include "AddImport.h"

#include "cli/CommandCheckpoints.h"
#include "cli/CommandLine.h"
#include "cli/Interruption.h"
#include "cli/Progress.h"
#include "import/BookDestination.h"
#include "import/BookImport.h"

#include <string>
#include <utility>

namespace vellora::cli {

namespace {

// Each book goes straight into the tree on this thread; the progress line and the checkpoints count it.
class IntoTreeCounted : public InsertIntoCatalogue
{
public:
    // The base class gets the tree; progress and checkpoints are kept as references, so both must
    // outlive this object. importPaths makes it as a local, which keeps to that.
    IntoTreeCounted(Catalogue& tree, Progress& progress, CommandCheckpoints& checkpoints)
        : InsertIntoCatalogue(tree)
        , m_progress(progress)
        , m_checkpoints(checkpoints)
    {
    }
    void add(RecognisedBook&& book) override
    {
        // The base's add returns nothing, so its count tells whether the book went in. If it
        // stands at 7 before and after, nothing was added, and neither the progress line nor the
        // checkpoint may move.
        const std::size_t before = count();
        InsertIntoCatalogue::add(std::move(book));
        if (count() == before)
            return;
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

void importPaths(Catalogue& tree, const Invocation& invocation, Progress& progress, CommandCheckpoints& checkpoints,
    IndexFilingCounts& index)
{
    IntoTreeCounted books(tree, progress, checkpoints);
    StopOnSignal hooks;
    try {
        Import(ImportRequest::forPaths(invocation.paths, invocation.mask, invocation.recursive, invocation.settings),
            books, hooks);
    } catch (...) {
        // The counts live in books, which is gone once the exception leaves. They are copied out
        // first because runAdd still prints them after catching the error.
        index = books.index();
        throw;
    }
    index = books.index();
}

std::string indexSummary(const IndexFilingCounts& index)
{
    // With 3 added, 2 already there and 4 passed over, the text is "collection index: 3 new books,
    // 2 already in the catalogue; 4 passed over (3 lines too long, 1 indexes inside the index)".
    std::string text = "collection index: " + std::to_string(index.added) + " new books, "
        + std::to_string(index.alreadyThere) + " already in the catalogue";
    const std::size_t passed = index.passedOverTotal();
    if (passed != 0) {
        text += "; " + std::to_string(passed) + " passed over (";
        // The order here is the order in the text. A reason without an entry is not named there.
        static constexpr std::pair<BookTitle::Index, const char*> reasons[] = {
            {BookTitle::Index::TooFewFields, "lines with too few fields"},
            {BookTitle::Index::NotUtf8, "lines not in UTF-8"},
            {BookTitle::Index::NoPlace, "lines without a file name or a sound archive name"},
            {BookTitle::Index::TooLong, "lines too long"},
            {BookTitle::Index::UnreadableMember, ".inp members not readable to their end"},
            {BookTitle::Index::IndexInIndex, "indexes inside the index"},
        };
        // Reasons with a zero count are skipped, so the comma depends on whether one has been
        // written, not on the position in the table.
        bool first = true;
        for (const auto& [why, what] : reasons) {
            if (const std::size_t count = index.passedOverCount(why)) {
                text += (first ? "" : ", ") + std::to_string(count) + ' ' + what;
                first = false;
            }
        }
        text += ')';
    }
    return text;
}

} // namespace vellora::cli
