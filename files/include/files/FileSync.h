// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

#include <sys/types.h>

namespace vellora {

// Syncs a directory after a rename in it: best effort, since the rename is done and stays done.
void syncDirectory(const std::string& directory);

// The umask, read without setting it (umask() would set it for a moment for every thread of the process).
mode_t currentUmask();

} // namespace vellora
