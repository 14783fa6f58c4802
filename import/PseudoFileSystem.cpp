// SPDX-License-Identifier: GPL-3.0-or-later

#include "PseudoFileSystem.h"

#include "files/FileDescriptor.h"

#if defined(__linux__)
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace vellora {

bool onPseudoFileSystem(int fd)
{
#if defined(__linux__)
    struct statfs info;
    // A failed query counts as an ordinary file system, so the error by itself makes a listing
    // drop no link.
    if (::fstatfs(fd, &info) != 0)
        return false;
    switch (info.f_type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BPF_FS_MAGIC:
    case BINFMTFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case EFIVARFS_MAGIC:
    case NSFS_MAGIC:
        return true;
    default:
        return false;
    }
#else
    (void)fd;
    // Without these magic numbers every directory counts as ordinary, and DirectoryListing passes
    // over no link.
    return false;
#endif
}

bool targetOnPseudoFileSystem(int dirFd, const char* name)
{
#if defined(__linux__)
    // O_PATH opens nothing for reading: a pipe or a device at the end of the link is not woken.
    const FileDescriptor target(::openat(dirFd, name, O_PATH | O_CLOEXEC));
    // A target that cannot be opened, a dangling link's for one, gives false before fstatfs is
    // asked.
    return target.isOpen() && onPseudoFileSystem(target.get());
#else
    (void)dirFd;
    (void)name;
    return false;
#endif
}

} // namespace vellora
