// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/ReadAll.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

bool readAll(int fd, std::string& contents, std::size_t limit)
{
    struct stat info = {};
    std::size_t capacity = 64 * 1024;
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        capacity = static_cast<std::size_t>(info.st_size) + 1; // + 1: the read that meets the end needs room
    if (limit < SIZE_MAX)
        capacity = std::min(capacity, limit + 1); // room for the byte that tells of more than the limit
    contents.resize(capacity);
    std::size_t filled = 0;
    for (;;) {
        if (filled > limit) {
            contents.clear();
            errno = EFBIG;
            return false;
        }
        if (filled == contents.size())
            contents.resize(limit < SIZE_MAX ? std::min(contents.size() * 2, limit + 1) : contents.size() * 2);
        const ssize_t got = ::read(fd, contents.data() + filled, contents.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    contents.resize(filled);
    return true;
}

} // namespace vellora
