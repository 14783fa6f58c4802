// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/WriteAll.h"

#include <cerrno>

#include <unistd.h>

namespace vellora {

namespace {

// Carries one write over as many partial writes as it takes, for both public functions, which
// differ only in whose offset counts; a size of 0 succeeds without a call.
bool writeFully(int fd, const char* data, std::size_t size, off_t offset, bool positioned)
{
    while (size > 0) {
        const ssize_t written = positioned ? ::pwrite(fd, data, size, offset) : ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            // A return of 0 sets no errno, and trying again might never end.
            errno = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        // Only pwrite reads this; write moves the descriptor's own offset.
        offset += written;
    }
    return true;
}

} // namespace

bool writeAll(int fd, const char* data, std::size_t size)
{
    return writeFully(fd, data, size, 0, false);
}

bool writeAllAt(int fd, const char* data, std::size_t size, off_t offset)
{
    return writeFully(fd, data, size, offset, true);
}

} // namespace vellora
