// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "files/FileDescriptor.h"

#include <vector>

namespace vellora {

// Closes descriptors, those of large files on a worker of the pool (WorkPool), which the process's end waits for. The last descriptor of
// a file that a rename replaced frees the old file's blocks, which takes the file system milliseconds for a large
// one: a save need not wait for that once its own files are whole.
void closeInBackground(std::vector<FileDescriptor> descriptors);

} // namespace vellora
