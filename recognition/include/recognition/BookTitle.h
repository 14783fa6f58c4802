// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

namespace vellora {

// What recognition finds in one book file, in code page 1251. An empty series means no group level.
struct BookTitle
{
    std::string author;
    std::string series;
    std::string title;

    bool operator==(const BookTitle&) const = default;
};

} // namespace vellora
