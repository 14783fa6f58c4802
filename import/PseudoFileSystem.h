// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace vellora {

// Whether the open file or directory fd lies on one of the kernel's own file systems (proc, sysfs, cgroup,
// debugfs and the like): views of processes, devices and the kernel rather than anyone's files. Their links lead
// anywhere: /proc/self/root to "/", a process's cwd to wherever it works, its fd/ to whatever it has open.
bool onPseudoFileSystem(int fd);

// Whether what the entry name of the directory open as dirFd leads to, links followed, lies on one.
bool targetOnPseudoFileSystem(int dirFd, const char* name);

} // namespace vellora
