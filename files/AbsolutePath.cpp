// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/AbsolutePath.h"

#include "files/PathNames.h"

#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace vellora {

namespace {

// Makes a path absolute by resolving the links in its directory part only; the last name is joined
// on unresolved, so it may be a link or not exist yet. realpath and getcwd return malloc'ed text,
// which FreeDeleter frees.
struct FreeDeleter
{
    void operator()(char* p) const { std::free(p); }
};
using MallocedText = std::unique_ptr<char, FreeDeleter>;

} // namespace

std::string absolutePath(std::string_view path)
{
    if (path.empty() || isAbsolutePath(path))
        return std::string(path);
    const std::size_t slash = path.rfind('/');
    std::string directory = directoryOf(path);
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // These are not names to join on: "a/.." would keep its dots, so the whole path is resolved as
    // a directory.
    if (name == "." || name == "..") {
        directory = std::string(path);
        name = {};
    }
    if (const MallocedText resolved {::realpath(directory.c_str(), nullptr)})
        return name.empty() ? std::string(resolved.get()) : joinPath(resolved.get(), name);
    // The directory could not be resolved: the path is joined as typed to the working directory.
    if (const MallocedText workingDirectory {::getcwd(nullptr, 0)})
        return joinPath(workingDirectory.get(), path);
    return std::string(path);
}

} // namespace vellora
