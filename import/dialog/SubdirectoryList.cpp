/*
 * Lists the names of a directory's immediate subdirectories, in the order readdir gives them,
 * leaving out names that begin with a dot.
 */
#include "SubdirectoryList.h"

#include <cerrno>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>

namespace vellora {

std::vector<std::string> listVisibleSubdirectories(const std::string& directory)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), &::closedir);
    if (!dir)
        throw std::system_error(errno, std::generic_category(), directory);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        bool isDirectory = entry->d_type == DT_DIR;
        // A link's own type says nothing of its target, and some file systems report no type;
        // fstatat with flags 0 follows links, so a dangling one is left out.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info;
            isDirectory = ::fstatat(::dirfd(dir.get()), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        if (isDirectory)
            names.emplace_back(entry->d_name);
    }
    return names;
}

} // namespace vellora
