// SPDX-License-Identifier: GPL-3.0-or-later

#include "CommandCatalogue.h"

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"
#include "cli/CommandCheckpoints.h"
#include "cli/Commands.h"
#include "cli/Interruption.h"

#include <optional>
#include <ostream>
#include <string>

namespace vellora::cli {

namespace {

// The catalogue's own messages name the file where they concern opening or creating it; the others get it here,
// and the system's reason (another process using the file, say) follows.
std::string withFileName(const std::string& fileName, const std::exception& e)
{
    std::string message = e.what();
    // For books.cat, "disk full" becomes "books.cat: disk full", while a message that already
    // contains the name stays as it is.
    if (message.find(fileName) == std::string::npos)
        message = fileName + ": " + message;
    // The pointer form of dynamic_cast gives null for any other exception type, which then has
    // only its what() told.
    const auto* error = dynamic_cast<const CatalogueError*>(&e);
    if (error && !error->reason().empty())
        message += ": " + error->reason();
    return message;
}

} // namespace

CommandTree::CommandTree(TreeEnd treeEnd)
    : m_tree(std::make_unique<Catalogue>())
    , m_treeEnd(treeEnd)
{
}

CommandTree::~CommandTree()
{
    // release() gives up the pointer without deleting, so the tree's destructor does not run and
    // its memory goes back with the process. Otherwise m_tree frees it as usual.
    if (m_treeEnd == TreeEnd::LeftToExit)
        static_cast<void>(m_tree.release());
}

void tellNotice(const CatalogueSession& session, std::ostream& err)
{
    if (!session.notice().empty())
        err << "vellora-cli: " << session.notice() << '\n';
    // Tested apart from the notice above, so one open can print both lines.
    if (const std::optional<std::string>& why = session.pathsNotLoaded()) {
        err << "vellora-cli: " << session.fileName() << ": its paths file did not load (" << *why
            << "), so its books have no paths\n";
    }
}

void reportFailure(std::ostream& err, const std::string& fileName, const std::exception& e)
{
    err << "vellora-cli: " << withFileName(fileName, e) << '\n';
}

bool openAndLoad(CatalogueSession& session, Catalogue& tree, CatalogueFile::Access access, bool missingIsEmpty,
    std::ostream& err)
{
    try {
        session.open(tree, access, missingIsEmpty ? CatalogueFile::IfMissing::Create : CatalogueFile::IfMissing::Fail);
        tellNotice(session, err);
        return true;
    } catch (const std::exception& e) {
        // What the open found is told on this way out too, and before the failure, so that the
        // reason for the failure comes last.
        tellNotice(session, err);
        reportFailure(err, session.fileName(), e);
        return false;
    }
}

bool saveHeld(const Catalogue& tree, CatalogueSession& session, CommandCheckpoints& checkpoints, std::ostream& err)
{
    try {
        // The hold lasts to the end of the try block, so it covers the checkpoints and the backup
        // messages as well as the save itself. On an exception it ends before the catch body runs.
        const Interruption::Hold hold;
        checkpoints.saving();
        session.save(tree);
        for (const CatalogueSession::KeptBackup& kept : session.keptBackups())
            err << "vellora-cli: " << kept.file << ", which did not load, is kept as " << kept.backup << '\n';
        // Passed only when save has returned; a save that throws goes from saving() straight to
        // the report.
        checkpoints.saved();
        if (!session.saveNotice().empty())
            err << "vellora-cli: " << session.saveNotice() << '\n';
        return true;
    } catch (const std::exception& e) {
        reportFailure(err, session.fileName(), e);
        return false;
    }
}

int reportInterruption(const std::string& fileName, bool saved, std::ostream& err)
{
    // runAdd passes saved as false when the stop came before the import, and true once saveHeld
    // has succeeded. The exit code is 1 either way.
    err << "vellora-cli: stopped by " << Interruption::signalName(Interruption::signal()) << "; "
        << (saved ? "what was done is saved in " : "nothing was written to ") << fileName << '\n';
    return 1;
}

} // namespace vellora::cli
