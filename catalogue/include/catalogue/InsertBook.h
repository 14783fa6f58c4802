// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string_view>

namespace vellora {

class Catalogue;

// Files one book under its author (and group, when series is not empty). An empty author or title is filed
// as "Unknown"; the caller's strings are only read.
void InsertBook(
    Catalogue& tree, std::string_view author, std::string_view series, std::string_view title, std::string_view path);

} // namespace vellora
