// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace vellora {

// Sole owner of an open file descriptor: closed when the owner goes, unless it was released first. Movable, not
// copyable. A lock taken with flock belongs to the open file description, so it lasts as long as the owner does.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept
        : m_fd(fd)
    {
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(other.release())
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Hands the descriptor to the caller, who closes it; this owner is then empty.
    int release() noexcept;
    // Closes what is held (ignoring what close says) and takes fd instead.
    void reset(int fd = -1) noexcept;
    // Closes what is held and says whether close succeeded: a write error may first show here (on NFS, say), so
    // a file that must be whole is closed through this. Leaves errno as close set it. The owner is empty after
    // it either way.
    bool close() noexcept;

private:
    int m_fd = -1;
};

} // namespace vellora
