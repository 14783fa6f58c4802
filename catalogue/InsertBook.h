#pragma once

#include <string>
#include <string_view>

namespace vellora {

class Catalogue;

// Files one book under its author (and group, when series is not empty) and returns nothing.
// author, series and title are taken by value: empty ones are replaced in the copies only.
void InsertBook(Catalogue& tree, std::string author, std::string series, std::string title, std::string_view path);

} // namespace vellora
