// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/EntryType.h"

#include <sys/stat.h>

namespace vellora {

namespace {

// Sorts directory entries into directories, regular files and the rest. entryTypeOf trusts the
// type readdir delivered where it can, which saves a stat for each such entry.
EntryType typeOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return EntryType::Directory;
    return S_ISREG(mode) ? EntryType::RegularFile : EntryType::Other;
}

} // namespace

EntryType entryTypeOf(int dirFd, const dirent& entry)
{
    switch (entry.d_type) {
    case DT_DIR:
        return EntryType::Directory;
    case DT_REG:
        return EntryType::RegularFile;
    // A link is judged by what it points to (flags 0 follow it), and some file systems report no
    // type. A dangling link fails the stat and counts as Other.
    case DT_LNK:
    case DT_UNKNOWN: {
        struct stat info;
        if (::fstatat(dirFd, entry.d_name, &info, 0) != 0)
            return EntryType::Other;
        return typeOfMode(info.st_mode);
    }
    default:
        return EntryType::Other;
    }
}

bool isDirectory(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace vellora
