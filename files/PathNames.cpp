// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/PathNames.h"

namespace vellora {

// Splits and joins paths by their bytes alone, without asking the file system; joinPath leaves the
// choice of a separator to appendPathSeparator.
std::string directoryOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    // A slash at index 0 is the root, which the substring before it would lose: "/a" gives "/",
    // "books/a" gives "books".
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

void appendPathSeparator(std::string& path)
{
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
}

std::string joinPath(std::string_view directory, std::string_view name)
{
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    path.append(directory);
    appendPathSeparator(path);
    path.append(name);
    return path;
}

} // namespace vellora
