// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

#include <dirent.h>

namespace vellora {

// What a name stands for once symbolic links are followed, as the walk and the directory lists see it: a link to
// a directory is a directory, a link to a regular file a regular file. A dangling link, an entry gone since it was
// listed, and whatever else is there (pipes, sockets, devices) are Other.
enum class EntryType
{
    Directory,
    RegularFile,
    Other,
};

// The type of an entry that readdir gave for the directory open as dirFd. The entry's own type is taken where the
// file system gives one; a link, or a file system that does not say (DT_UNKNOWN), is looked up with fstatat.
EntryType entryTypeOf(int dirFd, const dirent& entry);

// Whether path names a directory, a link to one included.
bool isDirectory(const std::string& path);

} // namespace vellora
