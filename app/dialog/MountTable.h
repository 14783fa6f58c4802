// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <vector>

namespace vellora {

// The mount points of a mount table written as the kernel writes /proc/self/mounts, each once, in the table's
// order: those where a person can keep files, so the kernel's own file systems (proc, sysfs, cgroup, devpts, ...)
// and whatever is mounted under /proc, /sys and /dev are left out. The kernel escapes a space, tab, newline and
// backslash in a path as three octal digits ("\040"); they are turned back into the bytes they stand for. An
// unreadable table gives none.
std::vector<std::string> readMountPoints(const std::string& table);

} // namespace vellora
