// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

namespace vellora {

// A path as it is kept for a book, so that it names the same file whatever directory a program later runs in.
// An absolute path is kept as given. A relative one gets its directory part resolved against the working
// directory (realpath: links and "." and ".." of the directories go), and its last component as given, so that a
// book added by a link stays that link. Where the last component is "." or "..", the whole path is resolved;
// where the directory cannot be resolved (it does not exist, or cannot be searched), the path is joined to the
// working directory as it is. Only a working directory that cannot be named leaves the path relative.
std::string absolutePath(std::string_view path);

// Whether path names its file on its own, wherever it is read: it begins with "/".
inline bool isAbsolutePath(std::string_view path)
{
    return !path.empty() && path.front() == '/';
}

} // namespace vellora
