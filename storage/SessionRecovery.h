// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "storage/CatalogueFile.h"
#include "storage/SessionNotice.h"

#include <optional>
#include <string>

namespace vellora {

// What the open of a session found of a recovery copy for its catalogue (see CatalogueSession): the notice for
// the user (none when there is nothing to tell), and the texts to read instead of the disk's.
struct RecoveredAtOpen
{
    std::string notice;
    SessionNotice parts;
    std::optional<std::string> catalogue;
    std::optional<std::string> paths;
    std::string pathsFrom; // the paths file the copy holds them for
};

// The real path of path, links followed; empty when it has none (it is not there).
std::string realPathOf(const std::string& path);

// Looks for the recovery copy of the catalogue held open as catalogueFile in recoveryDirectory and, with exclusive
// access, finishes its save from it: its files written in place, where they are still the files it was made for, and
// the copy removed. The catalogue's paths file is the one beside it, or pathsElsewhere (in the data directory).
RecoveredAtOpen recoverAtOpen(const std::string& fileName, const CatalogueFile& catalogueFile,
    CatalogueFile::Access access, const std::string& recoveryDirectory, const std::string& pathsElsewhere);

} // namespace vellora
