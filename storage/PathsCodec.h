// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The paths file's bytes: its header, its varints and byte runs, read and written. For the units of the paths file
// alone (PathsFile.h has the format).

#include "storage/CatalogueFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::paths {

inline constexpr char kMagic[] = "VLRPATHS";
// Version 3 is written; versions 1 and 2, whose paths section holds each path whole, still read.
inline constexpr std::uint32_t kVersion = 3;
inline constexpr std::uint32_t kOldestVersion = 1;
inline constexpr std::uint32_t kFoldersVersion = 3; // the first whose paths are their folders and names
inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::size_t kTrailerSize = 8;

inline void putU32(char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>(value >> (8 * i));
}

inline void putU64(char* at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<char>(value >> (8 * i));
}

inline std::uint64_t getU64(const char* at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(at[i]);
    return value;
}

inline std::uint32_t getU32(const char* at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(at[i]);
    return value;
}

// Bytes appended through a pointer, room made ahead in large steps and never filled before it is written: an
// entry is a few varints and a few bytes, and a string's own push_back (or a resize that zeroes the room) costs
// more than writing them.
class Buffer
{
public:
    std::string_view view() const { return {m_bytes.get(), m_size}; }
    std::size_t size() const { return m_size; }
    // Where the next bytes go, for a writer of its own after reserve(), and the end of what it wrote.
    char* end() { return m_bytes.get() + m_size; }
    void advance(char* to) { m_size = static_cast<std::size_t>(to - m_bytes.get()); }
    void release()
    {
        m_bytes.reset();
        m_size = m_capacity = 0;
    }

    // Room for size more bytes, as many varints, and then some.
    void reserve(std::size_t size)
    {
        if (m_capacity - m_size >= size + 64)
            return;
        const std::size_t capacity = std::max(m_capacity * 2, m_size + size + 64 + 4096);
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (m_size > 0)
            std::memcpy(grown.get(), m_bytes.get(), m_size);
        m_bytes = std::move(grown);
        m_capacity = capacity;
    }
    void varint(std::uint64_t value)
    {
        char* at = m_bytes.get() + m_size;
        while (value >= 0x80) {
            *at++ = static_cast<char>((value & 0x7F) | 0x80);
            value >>= 7;
        }
        *at++ = static_cast<char>(value);
        m_size = static_cast<std::size_t>(at - m_bytes.get());
    }
    void bytes(std::string_view run)
    {
        // An empty run may have no bytes at all to point at.
        if (run.empty())
            return;
        std::memcpy(m_bytes.get() + m_size, run.data(), run.size());
        m_size += run.size();
    }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// Reads varints and byte runs from one section, failing (and staying failed) at anything that runs past its end.
class SectionReader
{
public:
    explicit SectionReader(std::string_view bytes)
        : m_bytes(bytes)
    {
    }
    bool failed() const { return m_failed; }
    bool atEnd() const { return m_at == m_bytes.size(); }
    std::size_t remaining() const { return m_bytes.size() - m_at; }
    std::uint64_t varint()
    {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64 && m_at < m_bytes.size(); shift += 7) {
            const auto byte = static_cast<unsigned char>(m_bytes[m_at++]);
            // The tenth byte may hold only the top bit of 64.
            if (shift == 63 && byte > 1)
                break;
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
        m_failed = true;
        return 0;
    }
    // The rest of a front-coded run that shares shared bytes with what came before: its length and its bytes.
    // False at a fault, or where more is shared than limit.
    bool rest(std::uint64_t shared, std::size_t limit, std::string_view& bytes)
    {
        const std::uint64_t size = varint();
        if (m_failed || shared > limit)
            return false;
        bytes = take(size);
        return !m_failed;
    }
    std::string_view take(std::uint64_t size)
    {
        if (m_failed || size > m_bytes.size() - m_at) {
            m_failed = true;
            return {};
        }
        const std::string_view run = m_bytes.substr(m_at, static_cast<std::size_t>(size));
        m_at += static_cast<std::size_t>(size);
        return run;
    }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
    bool m_failed = false;
};

struct Header
{
    std::uint32_t version = 0;
    CatalogueStamp stamp;
    std::uint64_t entries = 0;
    std::string_view places;
    std::string_view paths;
};

// The header of a paths file and its two sections, when the bytes are a whole paths file of this version; the
// trailer's hash is checked too unless the caller has.
bool readHeader(std::string_view bytes, Header& header, bool checkHash = true);

// The entries of the places section, one at a time, each checked against the header and the one before.
class PlaceReader
{
public:
    PlaceReader(std::string_view section, std::uint64_t nodes)
        : m_in(section)
        , m_nodes(nodes)
    {
    }

    // False at the end or at a fault; failed() tells them apart.
    bool next();
    bool failed() const { return m_failed; }
    // The entry's own text, as the file holds it.
    std::string_view text() const { return texts[level]; }

    std::uint64_t index = 0;
    std::size_t level = 0;
    bool unique = false;
    std::vector<std::string_view> texts; // the place's, from the top level down

private:
    bool fail()
    {
        m_failed = true;
        return false;
    }

    SectionReader m_in;
    std::uint64_t m_nodes;
    bool m_first = true;
    bool m_failed = false;
};

// The paths of the paths section one after another, each entry's folder and name as PathFolders.h cuts a path. A
// version 3 entry holds its folder (the previous entry's, or the bytes it shares with that one and the rest) and its
// name (the bytes it shares with the start of the entry's own text or of the previous entry's name, and the rest),
// as PathsFile.h tells; an older one holds its path whole, front-coded against the previous path, and is cut here.
class PathDecoder
{
public:
    PathDecoder(std::string_view section, std::uint32_t version)
        : m_in(section)
        , m_whole(version < kFoldersVersion)
    {
    }
    // The next entry's path, text being the entry's own text as the places section holds it; false at a fault.
    bool next(std::string_view text);
    std::string_view folder() const { return m_folder; }
    std::string_view name() const { return m_name; }
    // Whether the folder may differ from the previous entry's (the first entry's: from the empty folder).
    bool folderChanged() const { return m_folderChanged; }
    bool atEnd() const { return m_in.atEnd(); }
    void appendPath(std::string& path) const { path.append(m_folder).append(m_name); }

private:
    SectionReader m_in;
    bool m_whole;
    bool m_folderChanged = false;
    std::string m_folder;
    std::string m_name;
    std::string m_path; // an older version's path whole
};

// Whether the sections hold exactly the header's entries, well formed (for an older version, the paths section
// alone, as those versions were checked).
bool entriesAreWhole(const Header& header);

// The length of the bytes that a and b begin with alike.
inline std::size_t commonPrefix(std::string_view a, std::string_view b)
{
    const std::size_t limit = std::min(a.size(), b.size());
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + limit, b.begin()).first - a.begin());
}

inline std::size_t varintSize(std::uint64_t value)
{
    std::size_t size = 1;
    for (; value >= 0x80; value >>= 7)
        ++size;
    return size;
}

inline char* writeVarint(char* at, std::uint64_t value)
{
    while (value >= 0x80) {
        *at++ = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *at++ = static_cast<char>(value);
    return at;
}

} // namespace vellora::paths
