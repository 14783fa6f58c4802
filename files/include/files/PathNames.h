// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

namespace vellora {

// Paths are byte strings as the file system takes them: nothing here looks at their encoding, resolves links or
// normalises "." and "..".

// The directory a path names its last component in: everything before its last "/", "/" for a name in the root,
// and "." for a bare name, which lives in the working directory. A dot in a directory name changes nothing.
std::string directoryOf(std::string_view path);

// Ends path with one "/" before a name is appended, unless it is empty (the name then stands alone, so that a
// relative name never turns into one under the root) or ends in one already (the root, or a directory given with
// its slash).
void appendPathSeparator(std::string& path);

// directory, then name, with appendPathSeparator's rule: "/" and "a" give "/a", "books/" and "a" give "books/a".
std::string joinPath(std::string_view directory, std::string_view name);

} // namespace vellora
