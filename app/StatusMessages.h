// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "storage/CatalogueSession.h"
#include "import/BookFiling.h"

#include <QString>

#include <cstddef>
#include <string>

namespace vellora::app {

// What the status bar tells of what just happened, for as long as the selection stays where it is.

// A count as the window's language writes it ("50 000" in Russian; see WindowTranslation), without grouping
// under the C locale.
QString countText(std::size_t value);

// The start found a catalogue that did not load whole: nodes were read, and the whole file is kept under
// backupName (a path; its file name is shown) before the next save replaces it.
QString partlyLoadedMessage(std::size_t nodes, const std::string& backupName);

// The start found a paths file that gave no paths, for the reason given (the system's words, shown as they are):
// it is kept under backupName (its file name is shown) before the next save replaces it.
QString pathsNotLoadedMessage(const std::string& reason, const std::string& backupName);

// The catalogue cannot be kept: its file is not there and cannot be made, since blockedAt, the nearest directory
// there on its way, may not be written (catalogueBlockedAt); the window's changes would be lost at its end.
QString catalogueNotKeptMessage(const std::string& fileName, const std::string& blockedAt);

// What the open of the catalogue fileName found and told in its notice (a save finished from its recovery copy,
// say), in the window's words; the files are named in their own bytes. Empty for a notice of kind None.
QString catalogueNoticeMessage(const std::string& fileName, const CatalogueSession::Notice& notice);

// The books' paths of the catalogue fileName can be kept neither beside it nor in the data directory (why: each
// place and the system's reason), so its saves keep the books without their paths.
QString pathsNotKeptMessage(const std::string& fileName, const std::string& why);

// All the start has to tell: the catalogue's notice (catalogueNoticeMessage), then what else the start found
// (partlyLoadedMessage, say). Empty when there is nothing to tell.
QString startMessage(const QString& catalogueNotice, const QString& found);

// An import has ended: the books it added, how many of them are the entries of files that could not be opened
// ("Dead") or were empty ("Empty"); one that added nothing found no file under its mask, unless it was cancelled
// or failed first.
struct ImportSummary
{
    std::size_t added = 0;
    std::size_t dead = 0;
    std::size_t empty = 0;
    bool cancelled = false;
    bool failed = false;
    std::string mask;
    // Many of the heads read look like another code page than the fixed one the import read them in: the
    // command that reads them so, as the menus name it ("Title encoding > Auto"); empty when not.
    QString otherCodePageCommand;
    // The records of collection indexes: how many were new, already there, passed over and why.
    IndexFilingCounts index {};
};
// An import that read a collection index tells, after that, what its records came to (indexMessage).
QString importMessage(const ImportSummary& summary);
QString indexMessage(const IndexFilingCounts& index);

// What a change of the tree was, in the words that follow "Undone: " and "Redone: ": the import that added books,
// the removal of the node named name (its contents alone, or every node), a sort (of the whole tree, or of the
// contents of the node named name), the rename of the node that was named name.
QString addingDescription(std::size_t books);
QString removingDescription(const QString& name);
QString removingContentsDescription(const QString& name);
QString removingAllDescription();
QString sortingByNameDescription();
QString sortingByFileNameDescription();
QString sortingContentsDescription(const QString& name);
QString renamingDescription(const QString& name);

// An undo took back, or a redo made again, the change described so (the description may be empty).
QString undoneMessage(const QString& description);
QString redoneMessage(const QString& description);

// An in-place edit was stored with "?" for characters code page 1251 lacks.
QString charactersReplacedMessage();

} // namespace vellora::app
