// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/FileLock.h"

#include <cerrno>

#include <sys/file.h>

namespace vellora {

// Applies a flock operation without blocking, retrying after EINTR; returns 0 or the errno,
// EWOULDBLOCK when another holder is in the way.
int lockWithoutWaiting(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

} // namespace vellora
