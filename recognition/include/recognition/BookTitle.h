// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <string>

namespace vellora {

// What recognition finds in one book file, in code page 1251. An empty series means no group level.
struct BookTitle
{
    std::string author;
    std::string series;
    std::string title;
    // What a collection index handed on: a record, filed only when its archive member is not in the catalogue
    // yet, or a line (or member) of the index passed over, and why, which is counted and never filed.
    enum class Index : std::uint8_t
    {
        None, // a book of a file
        Record,
        TooFewFields,
        NotUtf8,
        NoPlace,
        TooLong,
        UnreadableMember,
        IndexInIndex,
    };
    Index index = Index::None;

    bool operator==(const BookTitle&) const = default;
};

} // namespace vellora
