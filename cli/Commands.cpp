#include "Commands.h"

#include "Interruption.h"
#include "Progress.h"
#include "TerminalText.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/CatalogueSession.h"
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

// What the open found that the user should know of: a save finished from its recovery copy, say.
void tellNotice(const CatalogueSession& session, std::ostream& err)
{
    if (!session.notice().empty())
        err << "vellora-cli: " << session.notice() << '\n';
}

NodeComparison comparisonFor(SortBy by)
{
    return by == SortBy::Name ? CompareByName : CompareByFileName;
}

// The catalogue stays locked from its load to the end of its save, so that a second command meanwhile fails
// as in use instead of one of the two losing its work. A missing catalogue is made empty (and locked) only
// when missingIsEmpty. False after reporting why the session could not be opened.
bool openAndLoad(
    CatalogueSession& session, Catalogue& tree, CatalogueFile::Access access, bool missingIsEmpty, std::ostream& err)
{
    try {
        session.open(tree, access, missingIsEmpty ? CatalogueFile::IfMissing::Create : CatalogueFile::IfMissing::Fail);
        tellNotice(session, err);
        return true;
    } catch (const std::exception& e) {
        tellNotice(session, err);
        report(err, session.fileName(), e);
        return false;
    }
}

bool save(const Catalogue& tree, CatalogueSession& session, std::ostream& err)
{
    try {
        const Interruption::Hold hold;
        session.save(tree);
        return true;
    } catch (const std::exception& e) {
        report(err, session.fileName(), e);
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
    CatalogueSession session(invocation.catalogue);
    if (!openAndLoad(session, tree, CatalogueFile::Access::Exclusive, true, err))
        return 1;
    if (Interruption::requested())
        return reportInterruption(invocation.catalogue, false, err);

    Progress progress(stderr);
    class Hooks : public FixedSettings
    {
    public:
        Hooks(const RecognitionSettings& settings, Progress& progress)
            : FixedSettings(settings)
            , m_progress(progress)
        {
        }
        void bookAdded(const std::string&, std::size_t) override { m_progress.fileDone(); }
        bool cancelRequested() override { return Interruption::requested(); }

    private:
        Progress& m_progress;
    } hooks(invocation.settings, progress);
    int status = 0;
    try {
        ImportPaths(tree, invocation.paths, invocation.mask, invocation.recursive, hooks);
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
    if (!save(tree, session, err))
        return 1;
    if (Interruption::requested())
        return reportInterruption(invocation.catalogue, true, err);
    return status;
}

int runSort(const Invocation& invocation, std::ostream& err)
{
    Catalogue tree;
    CatalogueSession session(invocation.catalogue);
    if (!openAndLoad(session, tree, CatalogueFile::Access::Exclusive, false, err))
        return 1;
    SortTree(tree, comparisonFor(*invocation.sortBy));
    // A stop before the save leaves the file as it was; only the order would have changed.
    if (Interruption::requested())
        return reportInterruption(invocation.catalogue, false, err);
    if (!save(tree, session, err))
        return 1;
    return Interruption::requested() ? reportInterruption(invocation.catalogue, true, err) : 0;
}

void printTree(const Catalogue& tree, std::ostream& out, bool toTerminal, bool withPaths)
{
    tree.forEachDepthFirst([&](const CatalogueNode& node, int level) {
        const std::string text = toTerminal ? escapeForTerminal(node.text()) : std::string(node.text());
        out << std::string(static_cast<std::size_t>(level) * 2, ' ') << cp1251ToUtf8(text);
        // A path is the file system's bytes already: it is not converted from code page 1251.
        if (withPaths && node.hasPath())
            out << '\t' << (toTerminal ? escapePathForTerminal(node.path()) : std::string(node.path()));
        out << '\n';
    });
    out.flush();
}

int runPrint(const Invocation& invocation, std::ostream& out, std::ostream& err, bool outIsTerminal)
{
    // A shared lock: prints run together, but not while a command is changing the catalogue. It is let go once
    // the tree is read, so that a slow reader of the output holds nobody up.
    Catalogue tree;
    CatalogueSession session(invocation.catalogue);
    try {
        session.open(tree, CatalogueFile::Access::Shared, CatalogueFile::IfMissing::Fail);
    } catch (const std::exception& e) {
        // A load stopped part-way keeps what it read: show that, then the error. The session let go already.
        printTree(tree, out, outIsTerminal, invocation.withPaths);
        tellNotice(session, err);
        report(err, invocation.catalogue, e);
        return 1;
    }
    session.close();
    tellNotice(session, err);
    printTree(tree, out, outIsTerminal, invocation.withPaths);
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
