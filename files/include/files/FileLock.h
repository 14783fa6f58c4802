// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <sys/stat.h>

namespace vellora {

// Whether two stat results are of one file: the same device and inode.
inline bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// flock locks belong to the open file description, so another copy of the program (or a second open() in this
// one) that holds the lock makes this fail at once instead of waiting. Returns 0 or the errno.
int lockWithoutWaiting(int fd, int operation);

} // namespace vellora
