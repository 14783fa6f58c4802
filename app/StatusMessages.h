// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/CatalogueSession.h"

#include <QString>

#include <cstddef>
#include <string>

namespace vellora::app {

// What the status bar tells of what just happened, for as long as the selection stays where it is.

// The start found a catalogue that did not load whole: nodes were read, and the whole file is kept under
// backupName (a path; its file name is shown) before the next save replaces it.
QString partlyLoadedMessage(std::size_t nodes, const std::string& backupName);

// What the open of the catalogue fileName found and told in its notice (a save finished from its recovery copy,
// say), in the window's words; the files are named in their own bytes. Empty for a notice of kind None.
QString catalogueNoticeMessage(const std::string& fileName, const CatalogueSession::Notice& notice);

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
};
QString importMessage(const ImportSummary& summary);

// An in-place edit was stored with "?" for characters code page 1251 lacks.
QString charactersReplacedMessage();

} // namespace vellora::app
