// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellora {

// The fields of an EPUB package document's metadata, in UTF-8, white space collapsed and trimmed.
struct EpubMetadata
{
    // The first dc:creator whose role is "aut" or absent: its file-as (EPUB 2's opf:file-as or EPUB 3's
    // refinement) with ", " made " " when that holds a comma, else the creator as written.
    std::string author;
    // calibre:series and calibre:series_index, or EPUB 3's belongs-to-collection and its group-position; an
    // index ending in ".0" loses it.
    std::string series;
    std::string seriesIndex;
    // The first dc:title.
    std::string title;

    bool operator==(const EpubMetadata&) const = default;
};

// At most this much of container.xml or of a package document is read.
inline constexpr std::size_t EpubDocumentLimit = std::size_t {1} << 20;

// The member name of the package document that META-INF/container.xml names (its first rootfile); nothing when
// the container is not well-formed or names none.
std::optional<std::string> epubPackagePath(std::string_view containerXml);

// The metadata of a package document; nothing when it is not well-formed up to the end of its metadata. Element
// and attribute prefixes do not matter, only their local names. Nothing external is ever loaded.
std::optional<EpubMetadata> readEpubMetadata(std::string_view packageDocument);

} // namespace vellora
