// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/ReadAll.h"

#include <cerrno>
#include <cstddef>

#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

bool readAll(int fd, std::string& contents)
{
    struct stat info = {};
    std::size_t capacity = 64 * 1024;
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        capacity = static_cast<std::size_t>(info.st_size) + 1; // + 1: the read that meets the end needs room
    contents.resize(capacity);
    std::size_t filled = 0;
    for (;;) {
        if (filled == contents.size())
            contents.resize(contents.size() * 2);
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
