// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/DirectoryListing.h"

#include "PseudoFileSystem.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace vellora {

DirectoryListing::DirectoryListing(const std::string& directory, const WildcardPattern& pattern, Kind kind)
    : m_dir(::opendir(directory.c_str()))
    , m_openError(m_dir ? 0 : errno)
    , m_pattern(pattern)
    , m_kind(kind)
{
    struct stat info;
    if (m_dir && ::fstat(::dirfd(m_dir), &info) == 0)
        m_id = DirectoryId {info.st_dev, info.st_ino};
}

DirectoryListing::~DirectoryListing()
{
    close();
}

void DirectoryListing::close()
{
    if (m_dir) {
        ::closedir(m_dir);
        m_dir = nullptr;
    }
    m_name = {};
    m_type = EntryType::Other;
}

bool DirectoryListing::next()
{
    if (!m_dir)
        return false;
    // readdir gives no way to go on after a failure worth trusting, so a null entry ends the listing whatever
    // errno says.
    while (const dirent* entry = ::readdir(m_dir)) {
        const std::string_view name(entry->d_name);
        if (!m_pattern.matches(name) || passesOver(*entry))
            continue;
        // A link is taken for what it leads to; a dangling link, or an entry gone since it was listed, is Other,
        // handed out as a file, which recognition then reports as dead.
        const EntryType type = entryTypeOf(::dirfd(m_dir), *entry);
        if (m_kind == Kind::Files && type == EntryType::Directory)
            continue;
        m_name = name;
        m_type = type;
        return true;
    }
    close();
    return false;
}

bool DirectoryListing::passesOver(const dirent& entry)
{
    const int dirFd = ::dirfd(m_dir);
    struct stat info;
    if (entry.d_type == DT_UNKNOWN) {
        // The file system does not say what the entry is: only a look that does not follow it tells a link.
        if (::fstatat(dirFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode))
            return false;
    } else if (entry.d_type != DT_LNK) {
        return false;
    }
    // Asked at the first link only: most directories hold none.
    if (!m_onPseudoFileSystem)
        m_onPseudoFileSystem = onPseudoFileSystem(dirFd);
    if (*m_onPseudoFileSystem)
        return true;
    // A target on the directory's own device is on the directory's own file system, which is not a pseudo one:
    // most links of a library are spared the open. A dangling link is handed out as it always was.
    if (::fstatat(dirFd, entry.d_name, &info, 0) != 0 || (m_id && info.st_dev == m_id->device))
        return false;
    return targetOnPseudoFileSystem(dirFd, entry.d_name);
}

std::optional<DirectoryId> DirectoryListing::directoryId() const
{
    return m_dir ? m_id : std::nullopt;
}

} // namespace vellora
