// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/PathFolders.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vellora {

// A node's path as it is held: its folder, shared with the other books there (PathFolders.h), and its name.
class NodePath
{
public:
    NodePath() = default;

    std::string_view folder() const { return pathFolders::bytesOf(m_id); }
    std::string_view name() const { return m_name; }
    std::size_t size() const { return folder().size() + m_name.size(); }
    bool empty() const { return m_id == 0 && m_name.empty(); }
    std::string str() const
    {
        const std::string_view folder = this->folder();
        std::string whole;
        whole.reserve(folder.size() + m_name.size());
        whole.append(folder).append(m_name);
        return whole;
    }
    explicit operator std::string() const { return str(); }
    // Byte order, as unsigned char, of the paths whole.
    int compare(const NodePath& other) const;
    bool operator==(std::string_view whole) const
    {
        const std::string_view folder = this->folder();
        return whole.size() == folder.size() + m_name.size() && whole.substr(0, folder.size()) == folder
            && whole.substr(folder.size()) == m_name;
    }
    bool operator==(const NodePath& other) const { return compare(other) == 0; }
    // Two paths of one folder (the same number) are of the same folder's bytes, and only they.
    std::uint32_t folderId() const { return m_id; }

private:
    friend class NodeText;
    NodePath(std::uint32_t id, std::string_view name)
        : m_name(name)
        , m_id(id)
    {
    }

    std::string_view m_name;
    std::uint32_t m_id = 0;
};

// A node's text, and its file path when it has one, in 16 bytes. A text of up to 15 bytes without a path is kept
// in place; a longer text, or any text with a path, lives in one block of the catalogue's pool, the path's folder
// and name after the text's bytes. A catalogue holds millions of texts, most of them short, and most nodes have no
// path: a std::string for each would take more room than all the rest of the node.
class NodeText
{
public:
    static constexpr std::size_t kInline = 15;

    NodeText() = default;
    ~NodeText() { release(); }
    NodeText(const NodeText&) = delete;
    NodeText& operator=(const NodeText&) = delete;

    std::string_view view() const
    {
        const unsigned char tag = this->tag();
        if (tag <= kInline)
            return {m_bytes, tag};
        return {block() + kBlockHeader, static_cast<std::size_t>(textLength())};
    }
    bool hasPath() const { return tag() == kWithPath; }
    // Empty when there is no path; hasPath() tells the two apart.
    NodePath path() const
    {
        if (!hasPath())
            return {};
        const char* after = block() + kBlockHeader + textLength();
        std::uint32_t folder;
        std::memcpy(&folder, after, sizeof folder);
        return {folder, {after + sizeof folder, afterText() - sizeof folder}};
    }

    // Each keeps the path (or its lack) and gives the strong guarantee: when the room cannot be had
    // (std::bad_alloc), nothing has changed. Each may be given a view of this object's own bytes.
    void assign(std::string_view text);
    void setPath(std::string_view path);
    // Another node's path, its folder shared.
    void setPath(const NodePath& path);
    // A text with its path, in one step.
    void assign(std::string_view text, std::string_view path) { store(text, &path); }
    // A text with a path of folder (name as folderLength cuts it), in one step.
    void assign(std::string_view text, const PathFolder& folder, std::string_view name);
    // The same as assign(text), for an object that holds nothing yet: a load makes millions of short ones.
    void initialize(std::string_view text)
    {
        if (text.size() > kInline) {
            store(text, nullptr);
            return;
        }
        copyShort(m_bytes, text.data(), text.size());
        m_bytes[kTag] = static_cast<char>(text.size());
    }
    // Never fails and never allocates: a text too long for the node keeps its block, the path's room unused.
    void clearPath() noexcept;

    // Whether the text is kept in place: then all 16 bytes of the object may be read, the text's first.
    bool inPlace() const { return tag() <= kInline; }
    const char* bytes() const { return m_bytes; }

    // The bytes of the pool block this holds, or 0 (the memory figures).
    std::size_t blockBytes() const
    {
        if (tag() <= kInline)
            return 0;
        return kBlockHeader + static_cast<std::size_t>(textLength()) + afterText();
    }

private:
    // The last byte: the length of a text kept in place, or one of these.
    static constexpr std::size_t kTag = 15;
    static constexpr unsigned char kInBlock = 0xFE; // no path; the block may hold unused room after the text
    static constexpr unsigned char kWithPath = 0xFF; // the bytes after the text are the path's
    // In a block form the node holds the block's address (eight bytes on a 64-bit machine, four elsewhere) and,
    // after it, the text's length in seven bytes, least significant first. The block starts with the length of what
    // follows the text in it (the path, or unused room), then the text's bytes; a path is its folder's number (in
    // four bytes, one reference to it) and then its name.
    static constexpr std::size_t kLengthOffset = 8;
    static constexpr std::size_t kLengthBytes = 7;
    static constexpr std::size_t kBlockHeader = sizeof(std::uint32_t);
    static_assert(sizeof(char*) <= kLengthOffset, "the block's address must fit before the length");
#if defined(VELLORA_GENERIC_LAYOUT)
    static constexpr bool kCopyLength = false;
#else
    // On a little-endian machine the length is the low seven bytes of an integer, copied as they are; elsewhere
    // (or with VELLORA_GENERIC_LAYOUT, to test that path) it is put together byte by byte.
    static constexpr bool kCopyLength = std::endian::native == std::endian::little;
#endif

    unsigned char tag() const
    {
        return static_cast<unsigned char>(m_bytes[kTag]);
    }
    // Up to 16 bytes in two overlapping moves, reading and writing only [from, from + n).
    static void copyShort(char* to, const char* from, std::size_t n)
    {
        if (n >= 8) {
            std::uint64_t head, tail;
            std::memcpy(&head, from, 8);
            std::memcpy(&tail, from + n - 8, 8);
            std::memcpy(to, &head, 8);
            std::memcpy(to + n - 8, &tail, 8);
        } else if (n >= 4) {
            std::uint32_t head, tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + n - 4, 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + n - 4, &tail, 4);
        } else if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    }
    const char* block() const
    {
        const char* address = nullptr;
        std::memcpy(&address, m_bytes, sizeof address);
        return address;
    }
    std::uint64_t textLength() const
    {
        std::uint64_t length = 0;
        if constexpr (kCopyLength) {
            // All eight bytes, the tag among them, and the tag masked off: a load of seven would be put together
            // from smaller ones.
            std::memcpy(&length, m_bytes + kLengthOffset, sizeof length);
            length &= (std::uint64_t {1} << (8 * kLengthBytes)) - 1;
        } else {
            for (std::size_t i = kLengthBytes; i-- > 0;)
                length = length << 8 | static_cast<unsigned char>(m_bytes[kLengthOffset + i]);
        }
        return length;
    }
    std::size_t afterText() const
    {
        std::uint32_t length = 0;
        std::memcpy(&length, block(), sizeof length);
        return length;
    }
    std::uint32_t folder() const
    {
        std::uint32_t folder;
        std::memcpy(&folder, block() + kBlockHeader + textLength(), sizeof folder);
        return folder;
    }
    void storeTextLength(std::uint64_t length);
    // Puts text and path (when given) into a new block, or text alone in place; the old storage is released.
    void store(std::string_view text, const std::string_view* path);
    // Puts text and a path of folder, which this then holds a reference to (taken over: released too when this
    // throws), into a new block; the old storage is released.
    void storeWithFolder(std::string_view text, std::uint32_t folder, std::string_view name);
    void release() noexcept;

    alignas(8) char m_bytes[16] = {};
};

} // namespace vellora
