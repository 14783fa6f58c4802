// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "formats/XmlInput.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vellora {

// The fields of an FB2 book's first <title-info>, in UTF-8: entities and character references decoded, runs of
// white space made one space, trimmed.
struct Fb2TitleInfo
{
    // The first <author>: last, first and middle name joined by single spaces, empty parts left out; its
    // nickname when it has none of the three; empty without an author.
    std::string author;
    // The name and number of the first <sequence>; either may be empty.
    std::string series;
    std::string number;
    // <book-title>.
    std::string title;

    bool operator==(const Fb2TitleInfo&) const = default;
};

struct Fb2Head
{
    enum class Outcome
    {
        // Not an XML document whose root element is FictionBook: some other file.
        NotFictionBook,
        // The first <title-info> was read whole.
        Read,
        // A FictionBook whose <title-info> could not be read: not well-formed before its end, missing from
        // <description>, or not closed within the read bound.
        Unreadable,
    };
    Outcome outcome = Outcome::NotFictionBook;
    Fb2TitleInfo info;
};

// At most this much of a document is read: a real <description> takes a few KiB, an annotation with it tens.
inline constexpr std::size_t Fb2HeadLimit = std::size_t {1} << 20;

// Reads the head of an FB2 document up to the end of its first <title-info> (or of <description>) and no
// further: the body, its images and the file's size do not count. The encoding is the XML declaration's (or a
// byte order mark's; UTF-8 without either). No network, no DTD and no external entity is ever loaded, and
// entities declared in the document are not expanded. Thread-safe: each call has its own parser.
Fb2Head readFb2Head(const XmlInput& input);
Fb2Head readFb2Head(std::string_view bytes);

} // namespace vellora
