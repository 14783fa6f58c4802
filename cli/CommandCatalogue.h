// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "storage/CatalogueFile.h"
#include "storage/CatalogueSession.h"

#include <exception>
#include <iosfwd>
#include <memory>
#include <string>

namespace vellora {
class Catalogue;
}

namespace vellora::cli {

class CommandCheckpoints;
enum class TreeEnd;

// The tree a command loads, saves and is then done with: freed at the end of its scope, or left to the process's
// exit as treeEnd says.
class CommandTree
{
public:
    explicit CommandTree(TreeEnd treeEnd);
    ~CommandTree();
    CommandTree(const CommandTree&) = delete;
    CommandTree& operator=(const CommandTree&) = delete;

    Catalogue& operator*() const { return *m_tree; }

private:
    std::unique_ptr<Catalogue> m_tree;
    TreeEnd m_treeEnd;
};

// "vellora-cli: " and the failure, named for fileName unless its message names the file already, followed by the
// system's reason where it has one.
void reportFailure(std::ostream& err, const std::string& fileName, const std::exception& e);

// "vellora-cli: " and what the session's open found that the user should know of (a save finished from its
// recovery copy, a paths file that did not load and why, say); nothing when it found nothing.
void tellNotice(const CatalogueSession& session, std::ostream& err);

// Opens the session's catalogue, takes its lock and loads it into tree. The catalogue stays locked from its load to the end of
// its save, so that a second command meanwhile fails as in use instead of one of the two losing its work. A
// missing catalogue is made empty (and locked) only when missingIsEmpty. False after reporting why the session
// could not be opened. Either way what the open found is told first (tellNotice).
bool openAndLoad(CatalogueSession& session, Catalogue& tree, CatalogueFile::Access access, bool missingIsEmpty,
    std::ostream& err);

// Saves tree with the signals held, so that a save once begun runs to its end, and names the backups it made of
// files it replaced that had not loaded; false after reporting a failure.
bool saveHeld(const Catalogue& tree, CatalogueSession& session, CommandCheckpoints& checkpoints, std::ostream& err);

// The one line that ends a command stopped by a signal, saying what became of the catalogue; returns the exit code.
int reportInterruption(const std::string& fileName, bool saved, std::ostream& err);

} // namespace vellora::cli
