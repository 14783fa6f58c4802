// SPDX-License-Identifier: GPL-3.0-or-later

#include "PathsCodec.h"

#include "ContentHash.h"
#include "storage/PathsFile.h"

namespace vellora {

namespace paths {

bool readHeader(std::string_view bytes, Header& header, bool checkHash)
{
    if (bytes.size() < kHeaderSize + kTrailerSize || bytes.compare(0, 8, kMagic) != 0)
        return false;
    const char* at = bytes.data();
    const std::uint32_t version = getU32(at + 8);
    if (version < kOldestVersion || version > kVersion || getU32(at + 12) != kHeaderSize)
        return false;
    const std::size_t body = bytes.size() - kTrailerSize;
    if (checkHash && getU64(at + body) != contentHash(bytes.substr(0, body)))
        return false;
    header.stamp = {getU64(at + 16), getU64(at + 24), getU64(at + 32)};
    header.entries = getU64(at + 40);
    const std::uint64_t places = getU64(at + 48);
    const std::uint64_t paths = getU64(at + 56);
    if (places > body - kHeaderSize || paths != body - kHeaderSize - places)
        return false;
    header.places = bytes.substr(kHeaderSize, static_cast<std::size_t>(places));
    header.paths = bytes.substr(kHeaderSize + static_cast<std::size_t>(places), static_cast<std::size_t>(paths));
    // Every entry takes at least four bytes of places and two of paths.
    return header.entries <= places / 4 && header.entries <= paths / 2;
}

bool pathsAreWhole(std::string_view section, std::uint64_t entries)
{
    SectionReader in(section);
    std::uint64_t previous = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t shared = in.varint();
        const std::uint64_t rest = in.varint();
        if (in.failed() || shared > previous)
            return false;
        in.take(rest);
        if (in.failed())
            return false;
        previous = shared + rest;
    }
    return in.atEnd();
}

} // namespace paths

using namespace paths;

void sealPaths(PathsText& text, const CatalogueStamp& catalogue)
{
    char* const out = text.bytes.get();
    putU64(out + 16, catalogue.size);
    putU64(out + 24, catalogue.hash);
    putU64(out + 32, catalogue.nodes);
    putU64(out + text.size, contentHash(text.view()));
    text.size += kTrailerSize;
}

std::optional<CatalogueStamp> pathsFileStamp(std::string_view bytes)
{
    Header header;
    if (!readHeader(bytes, header, false))
        return std::nullopt;
    return header.stamp;
}

bool isWholePathsFile(std::string_view bytes)
{
    Header header;
    return readHeader(bytes, header) && pathsAreWhole(header.paths, header.entries);
}

} // namespace vellora
