// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <vector>

namespace vellora {

// The names of a directory's subdirectories that the directory list shows, in the order the file system lists
// them: links to directories count as directories; dot names (hidden ones, "." and "..") are left out. Throws
// std::system_error when the directory cannot be opened.
std::vector<std::string> listVisibleSubdirectories(const std::string& directory);

} // namespace vellora
