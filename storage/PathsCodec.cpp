// SPDX-License-Identifier: GPL-3.0-or-later

#include "PathsCodec.h"

#include "ContentHash.h"
#include "catalogue/PathFolders.h"
#include "storage/PathsFile.h"

namespace vellora {

namespace paths {

// Tests run from cheap to costly: the length first, so that the fixed offsets below lie inside
// bytes, then magic, version and header size, and the hash over everything before the trailer only
// when checkHash asks for it. The sections put in header are views into bytes, which must outlive
// it; on false, header may be partly filled.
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
    header.version = version;
    header.stamp = {getU64(at + 16), getU64(at + 24), getU64(at + 32)};
    header.entries = getU64(at + 40);
    const std::uint64_t places = getU64(at + 48);
    const std::uint64_t paths = getU64(at + 56);
    // The two sections must fill the body exactly: with 100 bytes after the header, places of 60
    // needs paths of 40. The first test keeps the subtraction in the second from wrapping.
    if (places > body - kHeaderSize || paths != body - kHeaderSize - places)
        return false;
    header.places = bytes.substr(kHeaderSize, static_cast<std::size_t>(places));
    header.paths = bytes.substr(kHeaderSize + static_cast<std::size_t>(places), static_cast<std::size_t>(paths));
    // Every entry takes at least four bytes of places and two of paths.
    return header.entries <= places / 4 && header.entries <= paths / 2;
}

namespace {

// The paths section of an older version, whose paths need no other section to be read.
bool wholePathsAreWhole(std::string_view section, std::uint64_t entries)
{
    SectionReader in(section);
    std::size_t previous = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t shared = in.varint();
        std::string_view rest;
        if (!in.rest(shared, previous, rest))
            return false;
        // Only the length is carried on, since no path is built here: 5 shared bytes and a rest of
        // 3 give 8 for the next entry's shared count to be checked against.
        previous = static_cast<std::size_t>(shared) + rest.size();
    }
    return in.atEnd();
}

} // namespace

// False means either the end or damage; callers tell them apart by failed().
bool PlaceReader::next()
{
    if (m_in.atEnd())
        return false;
    const std::uint64_t gap = m_in.varint();
    const std::uint64_t levelAndUnique = m_in.varint();
    const std::uint64_t shared = m_in.varint();
    // Gaps count the nodes skipped, so indexes strictly rise: gaps 3, 0, 2 give indexes 3, 4, 7.
    const std::uint64_t base = m_first ? 0 : index + 1;
    m_first = false;
    // A node at a level has that many ancestors before it, so no level exceeds its index.
    if (m_in.failed() || gap >= m_nodes || base > m_nodes - 1 - gap || (levelAndUnique >> 1) > base + gap
        || shared > (levelAndUnique >> 1) || shared > texts.size())
        return fail();
    index = base + gap;
    // The lowest bit is the unique flag and the rest the level: 5 is level 2, unique.
    level = static_cast<std::size_t>(levelAndUnique >> 1);
    unique = (levelAndUnique & 1) != 0;
    // Texts shared with the previous entry stay, and those down to level are read. As shared is at
    // most level, the entry's own text is always read anew.
    texts.resize(static_cast<std::size_t>(shared));
    while (texts.size() <= level && !m_in.failed())
        texts.push_back(m_in.take(m_in.varint()));
    return m_in.failed() ? fail() : true;
}

// Each entry builds on the folder and name left by the one before, so entries must be decoded in
// order and none skipped, even one whose path is dropped. text is the own text of the same entry
// in the places section.
bool PathDecoder::next(std::string_view text)
{
    std::string_view bytes;
    if (m_whole) {
        const std::uint64_t shared = m_in.varint();
        if (!m_in.rest(shared, m_path.size(), bytes))
            return false;
        m_path.resize(static_cast<std::size_t>(shared));
        m_path.append(bytes);
        const std::string_view path = m_path;
        const std::size_t cut = pathFolders::folderLength(path);
        m_folderChanged = path.substr(0, cut) != m_folder;
        if (m_folderChanged)
            m_folder.assign(path.substr(0, cut));
        m_name.assign(path.substr(cut));
        return true;
    }
    // Bit 0 says a folder follows, bit 1 that the name starts like the previous name instead of
    // text, and the higher bits how many bytes it shares: 22 keeps the folder and takes 5 bytes of
    // the previous name.
    const std::uint64_t head = m_in.varint();
    if (m_in.failed())
        return false;
    m_folderChanged = false;
    if (head & 1) {
        const std::uint64_t shared = m_in.varint();
        if (!m_in.rest(shared, m_folder.size(), bytes))
            return false;
        // All of the previous folder and nothing more is that folder again (two of the same bytes were written).
        m_folderChanged = shared < m_folder.size() || !bytes.empty();
        m_folder.resize(static_cast<std::size_t>(shared));
        m_folder.append(bytes);
    }
    const std::uint64_t shared = head >> 2;
    const bool fromPrevious = head & 2;
    if (!m_in.rest(shared, fromPrevious ? m_name.size() : text.size(), bytes))
        return false;
    if (fromPrevious)
        m_name.resize(static_cast<std::size_t>(shared));
    else
        m_name.assign(text.substr(0, static_cast<std::size_t>(shared)));
    m_name.append(bytes);
    // The file's own cut, which a save never writes otherwise: anything else is damage.
    return pathFolders::isCut(m_folder, m_name);
}

// For an older version only the paths section is read here; damage in its places shows when
// applyWholePaths looks for the targets. Otherwise both sections are read in step, as a name may
// borrow from its entry's text.
bool entriesAreWhole(const Header& header)
{
    if (header.version < kFoldersVersion)
        return wholePathsAreWhole(header.paths, header.entries);
    PlaceReader entry(header.places, header.stamp.nodes);
    PathDecoder paths(header.paths, header.version);
    std::uint64_t entries = 0;
    while (entry.next()) {
        if (++entries > header.entries || !paths.next(entry.text()))
            return false;
    }
    // Both sections must end together, after exactly as many entries as the header counts.
    return !entry.failed() && entries == header.entries && paths.atEnd();
}

} // namespace paths

using namespace paths;

// The stamp goes in before the hash is taken, as the hash covers it. The buffer needs kTrailerSize
// bytes of room past text.size, and a second call would append another trailer.
void sealPaths(PathsText& text, const CatalogueStamp& catalogue)
{
    char* const out = text.bytes.get();
    putU64(out + 16, catalogue.size);
    putU64(out + 24, catalogue.hash);
    putU64(out + 32, catalogue.nodes);
    putU64(out + text.size, contentHash(text.view()));
    text.size += kTrailerSize;
}

// The hash is not compared, so a stamp returned says nothing about whether the entries are intact.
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
    return readHeader(bytes, header) && entriesAreWhole(header);
}

// From kFoldersVersion on the entries are not read through here; applyWholePaths does that itself
// before it sets a path.
bool isSealedPathsFile(std::string_view bytes)
{
    Header header;
    return readHeader(bytes, header) && (header.version >= kFoldersVersion || entriesAreWhole(header));
}

} // namespace vellora
