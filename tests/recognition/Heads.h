// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recognition/BookTitle.h"

#include <ostream>
#include <string>

namespace vellora {

// Found by gtest through argument-dependent lookup.
inline void PrintTo(const BookTitle& book, std::ostream* out)
{
    *out << "{author \"" << book.author << "\", series \"" << book.series << "\", title \"" << book.title << "\"}";
}

namespace test {

// The lines of a head, given with LF endings, ended in CR LF instead.
inline std::string withCrLf(const std::string& lines)
{
    std::string out;
    for (const char c : lines) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

} // namespace test

} // namespace vellora
