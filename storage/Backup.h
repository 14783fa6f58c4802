// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <optional>
#include <string>

namespace vellora {

// The backup names, first to last: "Vellora.dat.bak", "Vellora.dat.1.bak", ...
std::string backupName(const std::string& fileName, int number);

// The first backup name of fileName that no file has now; none when all are taken.
std::optional<std::string> firstFreeBackupName(const std::string& fileName);

// Keeps what source holds under its first free backup name. The copy is made under a temporary name beside it,
// named as the catalogue's temporary files are so that a later save removes one a kill left, synced, and then
// given the backup's name, never one that a file has already; returns that name. Nothing to keep (gone, empty):
// nothing is made, and none is returned. A
// link at source is never followed: it is refused (NotRegularFile), as anything but a regular file is.
std::optional<std::string> keepBackupOf(const std::string& source);

} // namespace vellora
