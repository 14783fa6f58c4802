// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/TemporaryFile.h"

#include "files/FileLock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

constexpr char kTemporaryMark[] = ".tmp-";
constexpr std::size_t kTemporaryLetters = 6; // what mkostemp puts in place of its XXXXXX

bool isTemporaryName(std::string_view name, std::string_view prefix)
{
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
        return false;
    const std::string_view letters = name.substr(prefix.size());
    // Eight letters: the names that saves before mkostemp made.
    if (letters.size() != kTemporaryLetters && letters.size() != 8)
        return false;
    return std::all_of(letters.begin(), letters.end(),
        [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

} // namespace

std::string temporaryPrefix(const std::string& directory, const std::string& baseName)
{
    long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    const std::size_t suffix = sizeof(kTemporaryMark) - 1 + kTemporaryLetters;
    const std::size_t room = static_cast<std::size_t>(limit) > suffix ? static_cast<std::size_t>(limit) - suffix : 0;
    std::size_t keep = std::min(baseName.size(), room);
    while (keep > 0 && keep < baseName.size() && (static_cast<unsigned char>(baseName[keep]) & 0xC0) == 0x80)
        --keep;
    return baseName.substr(0, keep) + kTemporaryMark;
}

void removeStaleTemporaries(const std::string& directory, const std::string& prefix)
{
    struct CloseDir
    {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, CloseDir> dir(::opendir(directory.c_str()));
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir.get());
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (isTemporaryName(entry->d_name, prefix))
            names.emplace_back(entry->d_name);
    }
    for (const std::string& name : names) {
        struct stat named;
        if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode))
            continue;
        FileDescriptor file(::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened;
        if (!file.isOpen() || ::fstat(file.get(), &opened) != 0 || !sameFile(named, opened)
            || lockWithoutWaiting(file.get(), LOCK_EX) != 0)
            continue;
        // Looked up again under the lock: the name must still be the file that was found unlocked.
        if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, opened))
            ::unlinkat(dirFd, name.c_str(), 0);
    }
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : m_fd(std::move(other.m_fd))
    , m_path(std::exchange(other.m_path, std::string()))
{
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept
{
    if (this != &other) {
        discard();
        m_fd = std::move(other.m_fd);
        m_path = std::exchange(other.m_path, std::string());
    }
    return *this;
}

int TemporaryFile::create(const std::string& pathPrefix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = pathPrefix + std::string(kTemporaryLetters, 'X');
        FileDescriptor fd(::mkostemp(path.data(), O_CLOEXEC));
        if (!fd.isOpen()) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        struct stat made;
        struct stat named;
        // A save that cleared stale files in the instant before this lock may have taken this one: its name then
        // stands for nothing, or for another file, and a fresh one is made.
        if (lockWithoutWaiting(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &made) != 0
            || ::lstat(path.c_str(), &named) != 0 || !sameFile(made, named))
            continue;
        m_fd.reset(fd.release());
        m_path = std::move(path);
        return 0;
    }
    return EEXIST;
}

int TemporaryFile::renameOnto(const std::string& target)
{
    if (::rename(m_path.c_str(), target.c_str()) != 0)
        return errno;
    m_path.clear();
    return 0;
}

int TemporaryFile::publishWithoutReplacing(const std::string& target)
{
    // A hard link never replaces a name; where the file system has none (FAT, say), a rename that is told not
    // to replace, and where that is not known either, a look before the rename (another save of this catalogue
    // cannot come between the two: the caller holds its lock).
    if (::link(m_path.c_str(), target.c_str()) == 0) {
        ::unlink(m_path.c_str());
        m_path.clear();
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        m_path.clear();
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat there;
    if (::lstat(target.c_str(), &there) == 0)
        return EEXIST;
    return renameOnto(target);
}

void TemporaryFile::discard()
{
    m_fd.reset();
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    m_path.clear();
}

} // namespace vellora
