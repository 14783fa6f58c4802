// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/FileDescriptor.h"

#include <utility>

#include <unistd.h>

namespace vellora {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int FileDescriptor::release() noexcept
{
    return std::exchange(m_fd, -1);
}

void FileDescriptor::reset(int fd) noexcept
{
    if (m_fd >= 0 && m_fd != fd)
        ::close(m_fd);
    m_fd = fd;
}

bool FileDescriptor::close() noexcept
{
    if (m_fd < 0)
        return true;
    // Linux frees the descriptor even when close fails (EINTR included), so it is never closed twice.
    return ::close(release()) == 0;
}

} // namespace vellora
