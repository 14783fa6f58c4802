// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

namespace vellora {

// A book inside an archive is held by one path string: the archive's path, a zero byte, the member's name (its raw
// bytes). No file system path holds a zero byte, so the two stay apart, and a path without one names a file.
inline constexpr char MemberSeparator = '\0';

std::string memberPath(std::string_view archive, std::string_view member);

struct MemberPathParts
{
    std::string_view archive;
    std::string_view member; // empty for a path that names a file
};
MemberPathParts splitMemberPath(std::string_view path);
inline bool isMemberPath(std::string_view path)
{
    return path.find(MemberSeparator) != std::string_view::npos;
}

// The path as people are shown it: a file's path as it is; a member's as the archive's path, "/" and the member's
// name, as file managers that browse archives write it. A member name that is not UTF-8 is taken for cp866 (old
// Russian archives name their members so, without the UTF-8 flag) and given in UTF-8.
std::string displayPath(std::string_view path);

// The last component of a member's name ("a/b/c.fb2" gives "c.fb2"), as a name to show or to give a copy.
std::string_view memberLastName(std::string_view member);

} // namespace vellora
