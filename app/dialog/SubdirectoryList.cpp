// SPDX-License-Identifier: GPL-3.0-or-later

#include "SubdirectoryList.h"

#include "files/EntryType.h"

#include <cerrno>
#include <memory>
#include <system_error>

#include <dirent.h>

namespace vellora {

// Walks a directory stream and keeps the names whose entry type resolves to a directory; the
// unique_ptr closes the stream on every way out, also when an exception leaves the loop.
std::vector<std::string> listVisibleSubdirectories(const std::string& directory)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), &::closedir);
    // The deleter is not run for a null pointer.
    if (!dir)
        throw std::system_error(errno, std::generic_category(), directory);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        if (entryTypeOf(::dirfd(dir.get()), *entry) == EntryType::Directory)
            names.emplace_back(entry->d_name);
    }
    return names;
}

} // namespace vellora
