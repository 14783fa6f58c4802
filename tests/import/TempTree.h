// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vellora::test {

// A directory tree made by a test under the test temporary directory and removed with it.
class TempTree
{
public:
    TempTree() = default;
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return m_dir.path(); }
    std::string path(std::string_view relative) const { return m_dir.pathOf(relative); }

    void dir(std::string_view relative) const { EXPECT_EQ(::mkdir(path(relative).c_str(), 0755), 0) << relative; }
    void file(std::string_view relative) const
    {
        const int fd = ::open(path(relative).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        EXPECT_GE(fd, 0) << relative;
        if (fd >= 0)
            ::close(fd);
    }
    void link(std::string_view target, std::string_view relative) const
    {
        EXPECT_EQ(::symlink(std::string(target).c_str(), path(relative).c_str()), 0) << relative;
    }
    void fifo(std::string_view relative) const { EXPECT_EQ(::mkfifo(path(relative).c_str(), 0644), 0) << relative; }
    // A bound Unix socket leaves a socket entry behind once closed.
    void socket(std::string_view relative) const
    {
        const std::string full = path(relative);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        ASSERT_LT(full.size(), sizeof(address.sun_path)) << "socket path too long for this temporary directory";
        full.copy(address.sun_path, full.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << relative;
        ::close(fd);
    }

private:
    vellora::test::TempDirectory m_dir;
};

struct ListedEntry
{
    std::string name;
    bool isDirectory;
};

// The directory as readdir lists it, typed by stat through the full path: the order every listing must keep,
// found by another route than the code under test.
inline std::vector<ListedEntry> readdirOrder(const std::string& dir)
{
    std::vector<ListedEntry> entries;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return entries;
    while (const dirent* e = ::readdir(d)) {
        struct stat info;
        const std::string full = dir + "/" + e->d_name;
        const bool isDirectory = ::stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        entries.push_back({e->d_name, isDirectory});
    }
    ::closedir(d);
    return entries;
}

inline int openDescriptorCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace vellora::test
