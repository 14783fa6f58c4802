#include "Commands.h"

#include "Interruption.h"
#include "Progress.h"
#include "TerminalText.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/CatalogueFile.h"
#include "catalogue/Comparisons.h"
#include "catalogue/Sorting.h"
#include "import/BookImport.h"
#include "text/Cp1251.h"
#include "version/Version.h"

#include <ostream>

namespace vellora::cli {

namespace {

// The catalogue's own messages name the file where they concern opening or creating it; the others get it here,
// and the system's reason (another process using the file, say) follows.
std::string withFileName(const std::string& fileName, const std::exception& e)
{
    std::string message = e.what();
    if (message.find(fileName) == std::string::npos)
        message = fileName + ": " + message;
    const auto* error = dynamic_cast<const CatalogueError*>(&e);
    if (error && !error->reason().empty())
        message += ": " + error->reason();
    return message;
}

void report(std::ostream& err, const std::string& fileName, const std::exception& e)
{
    err << "vellora-cli: " << withFileName(fileName, e) << '\n';
}

NodeComparison comparisonFor(SortBy by)
{
    return by == SortBy::Name ? CompareByName : CompareByFileName;
}

// The catalogue stays locked from its load to the end of its save, so that a second command meanwhile fails
// as in use instead of one of the two losing its work. A missing catalogue is made empty (and locked) only
// when missingIsEmpty. Returns an unopened file after reporting why.
CatalogueFile openAndLoad(
    Catalogue& tree, const std::string& fileName, CatalogueFile::Access access, bool missingIsEmpty, std::ostream& err)
{
    try {
        CatalogueFile file(
            fileName, access, missingIsEmpty ? CatalogueFile::IfMissing::Create : CatalogueFile::IfMissing::Fail);
        if (!file.created())
            file.load(tree);
        return file;
    } catch (const std::exception& e) {
        report(err, fileName, e);
        return CatalogueFile();
    }
}

bool save(const Catalogue& tree, CatalogueFile& file, std::ostream& err)
{
    try {
        const Interruption::Hold hold;
        file.save(tree);
        return true;
    } catch (const std::exception& e) {
        report(err, file.fileName(), e);
        return false;
    }
}

// The one line that ends a command stopped by a signal: what became of the catalogue.
int reportInterruption(const std::string& fileName, bool saved, std::ostream& err)
{
    err << "vellora-cli: stopped by " << Interruption::signalName(Interruption::signal()) << "; "
        << (saved ? "what was done is saved in " : "nothing was written to ") << fileName << '\n';
    return 1;
}

int runAdd(const Invocation& invocation, std::ostream& err)
{
    Catalogue tree;
    CatalogueFile file = openAndLoad(tree, invocation.catalogue, CatalogueFile::Access::Exclusive, true, err);
    if (!file.isOpen())
        return 1;
    if (Interruption::requested())
        return reportInterruption(invocation.catalogue, false, err);

    Progress progress(stderr);
    // Each book goes straight into the tree on this thread, and the progress line counts it.
    class IntoTree : public InsertIntoCatalogue
    {
    public:
        IntoTree(Catalogue& tree, Progress& progress)
            : InsertIntoCatalogue(tree)
            , m_progress(progress)
        {
        }
        void add(RecognisedBook&& book) override
        {
            InsertIntoCatalogue::add(std::move(book));
            m_progress.fileDone();
        }

    private:
        Progress& m_progress;
    } books(tree, progress);
    class StopOnSignal : public ImportHooks
    {
    public:
        bool cancelRequested() override { return Interruption::requested(); }
    } hooks;
    int status = 0;
    try {
        Import(ImportRequest::forPaths(invocation.paths, invocation.mask, invocation.recursive, invocation.settings),
            books, hooks);
        progress.finish();
    } catch (const std::exception& e) {
        // The import ends here; the books added so far stay and are saved.
        progress.finish();
        err << "vellora-cli: " << e.what() << '\n';
        status = 1;
    }
    // A stop asked for during the import skips the sort: only the save is left, so that nothing is lost.
    if (invocation.sortBy && !Interruption::requested())
        SortTree(tree, comparisonFor(*invocation.sortBy));
    if (!save(tree, file, err))
        return 1;
    if (Interruption::requested())
        return reportInterruption(invocation.catalogue, true, err);
    return status;
}

int runSort(const Invocation& invocation, std::ostream& err)
{
    Catalogue tree;
    CatalogueFile file = openAndLoad(tree, invocation.catalogue, CatalogueFile::Access::Exclusive, false, err);
    if (!file.isOpen())
        return 1;
    SortTree(tree, comparisonFor(*invocation.sortBy));
    // A stop before the save leaves the file as it was; only the order would have changed.
    if (Interruption::requested())
        return reportInterruption(invocation.catalogue, false, err);
    if (!save(tree, file, err))
        return 1;
    return Interruption::requested() ? reportInterruption(invocation.catalogue, true, err) : 0;
}

void printTree(const Catalogue& tree, std::ostream& out, bool toTerminal)
{
    tree.forEachDepthFirst([&](const CatalogueNode& node, int level) {
        const std::string text = toTerminal ? escapeForTerminal(node.text()) : std::string(node.text());
        out << std::string(static_cast<std::size_t>(level) * 2, ' ') << cp1251ToUtf8(text) << '\n';
    });
    out.flush();
}

int runPrint(const Invocation& invocation, std::ostream& out, std::ostream& err, bool outIsTerminal)
{
    // A shared lock: prints run together, but not while a command is changing the catalogue.
    Catalogue tree;
    try {
        CatalogueFile(invocation.catalogue, CatalogueFile::Access::Shared).load(tree);
    } catch (const std::exception& e) {
        // A load stopped part-way keeps what it read: show that, then the error.
        printTree(tree, out, outIsTerminal);
        report(err, invocation.catalogue, e);
        return 1;
    }
    printTree(tree, out, outIsTerminal);
    return 0;
}

} // namespace

int runCommand(const Invocation& invocation, std::ostream& out, std::ostream& err, bool outIsTerminal)
{
    switch (invocation.command) {
    case Command::Add:
        return runAdd(invocation, err);
    case Command::Sort:
        return runSort(invocation, err);
    case Command::Print:
        return runPrint(invocation, out, err, outIsTerminal);
    case Command::Help:
        out << kHelp;
        return 0;
    case Command::Version:
        out << "vellora-cli " << kVersion << '\n';
        return 0;
    }
    return 2;
}

} // namespace vellora::cli
