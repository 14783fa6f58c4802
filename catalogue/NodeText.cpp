// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/NodeText.h"

#include "BlockPool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace vellora {

// Keeps a node's text and optional path compactly: a short text without a path lies in the object
// itself, anything else in one pool block. That block holds a count of the bytes after the text,
// the text, and with a path the folder's number and the name. The tag byte tells the forms apart,
// being the length itself for a text held inline. The storing methods copy their input before
// releasing the old block, so they accept views of this object's own bytes. An object with a path
// holds one reference to its folder.
int NodePath::compare(const NodePath& other) const
{
    // One id means one folder, so the common beginning needs no comparing and the names decide.
    if (m_id == other.m_id)
        return m_name.compare(other.m_name);
    // Each path's two parts one after the other, as if whole.
    std::string_view x = folder();
    std::string_view y = other.folder();
    bool xInName = false;
    bool yInName = false;
    for (;;) {
        // A part that runs out is replaced by its name once; the end comes when a whole path is
        // used up. "a/" + "b" against "a/b/" + "c": "a/" matches, x becomes "b" and matches, then
        // x is empty while y still has "/", so the result is -1.
        if (x.empty() && !xInName) {
            x = m_name;
            xInName = true;
        } else if (y.empty() && !yInName) {
            y = other.m_name;
            yInName = true;
        } else if (x.empty() || y.empty()) {
            break;
        } else {
            const std::size_t n = std::min(x.size(), y.size());
            if (const int c = x.substr(0, n).compare(y.substr(0, n)))
                return c;
            x.remove_prefix(n);
            y.remove_prefix(n);
        }
    }
    return x.empty() ? (y.empty() ? 0 : -1) : 1;
}

void NodeText::assign(std::string_view text)
{
    if (hasPath()) {
        // storeWithFolder takes over one reference and its release of the old block gives one
        // back, so keeping the same folder needs an extra one first.
        pathFolders::retain(folder());
        storeWithFolder(text, folder(), path().name());
    } else {
        store(text, nullptr);
    }
}

void NodeText::setPath(std::string_view path)
{
    store(view(), &path);
}

void NodeText::setPath(const NodePath& path)
{
    pathFolders::retain(path.m_id);
    storeWithFolder(view(), path.m_id, path.name());
}

void NodeText::assign(std::string_view text, const PathFolder& folder, std::string_view name)
{
    pathFolders::retain(folder.id());
    storeWithFolder(text, folder.id(), name);
}

void NodeText::clearPath() noexcept
{
    if (!hasPath())
        return;
    // Done while the tag still says there is a path, since the folder's number is read from the
    // block.
    pathFolders::release(folder());
    const std::string_view text = view();
    if (text.size() <= kInline) {
        // The block's address lies in m_bytes, so the text waits here until the block is released
        // and only then overwrites it.
        char local[kInline];
        if (!text.empty())
            std::memcpy(local, text.data(), text.size());
        // The folder is given back already.
        blockPool::release(const_cast<char*>(block()), blockBytes());
        if (!text.empty())
            std::memcpy(m_bytes, local, text.size());
        m_bytes[kTag] = static_cast<char>(text.size());
        return;
    }
    // The path's bytes stay in the block as room after the text, so that the block's size is still known.
    m_bytes[kTag] = static_cast<char>(kInBlock);
}

void NodeText::store(std::string_view text, const std::string_view* path)
{
    if (!path && text.size() <= kInline) {
        // The text may be a view of this very object, so it is copied out before the old block goes.
        char local[kInline];
        if (!text.empty())
            std::memcpy(local, text.data(), text.size());
        release();
        if (!text.empty())
            std::memcpy(m_bytes, local, text.size());
        m_bytes[kTag] = static_cast<char>(text.size());
        return;
    }
    if (path) {
        const std::size_t cut = pathFolders::folderLength(*path);
        // The folder's reference is taken first: it copies the bytes, which may be this object's own.
        storeWithFolder(text, pathFolders::acquire(path->substr(0, cut)), path->substr(cut));
        return;
    }
    constexpr std::uint64_t kLongest = (std::uint64_t {1} << (8 * kLengthBytes)) - 1;
    if (text.size() > kLongest || text.size() > SIZE_MAX - kBlockHeader)
        throw std::bad_alloc();
    auto* block = static_cast<char*>(blockPool::allocate(kBlockHeader + text.size()));
    // No bytes follow the text; the block's size is worked out from this count when it is
    // released.
    const std::uint32_t after = 0;
    std::memcpy(block, &after, sizeof after);
    if (!text.empty())
        std::memcpy(block + kBlockHeader, text.data(), text.size());
    // The old block goes only after the copy, as text may point into it, and after the allocation,
    // so a throw leaves the object unchanged.
    release();
    std::memcpy(m_bytes, &block, sizeof block);
    storeTextLength(text.size());
    m_bytes[kTag] = static_cast<char>(kInBlock);
}

// Takes over the caller's reference to folder: it is kept by the new block, or given back if this
// throws.
void NodeText::storeWithFolder(std::string_view text, std::uint32_t folder, std::string_view name)
{
    char* block = nullptr;
    try {
        constexpr std::uint64_t kLongest = (std::uint64_t {1} << (8 * kLengthBytes)) - 1;
        constexpr std::size_t kFolder = sizeof(std::uint32_t);
        // The count after the text has 32 bits and includes the folder's number, so the name's
        // limit is four bytes lower. The sum is tested by subtraction so that it cannot overflow.
        if (text.size() > kLongest || name.size() > UINT32_MAX - kFolder
            || text.size() > SIZE_MAX - kBlockHeader - kFolder - name.size())
            throw std::bad_alloc();
        block = static_cast<char*>(blockPool::allocate(kBlockHeader + text.size() + kFolder + name.size()));
        // A name of 2 bytes gives 6: four for the folder's number and two for the name.
        const auto after = static_cast<std::uint32_t>(kFolder + name.size());
        std::memcpy(block, &after, sizeof after);
        if (!text.empty())
            std::memcpy(block + kBlockHeader, text.data(), text.size());
        std::memcpy(block + kBlockHeader + text.size(), &folder, kFolder);
        if (!name.empty())
            std::memcpy(block + kBlockHeader + text.size() + kFolder, name.data(), name.size());
    } catch (...) {
        pathFolders::release(folder);
        throw;
    }
    release();
    std::memcpy(m_bytes, &block, sizeof block);
    storeTextLength(text.size());
    m_bytes[kTag] = static_cast<char>(kWithPath);
}

void NodeText::storeTextLength(std::uint64_t length)
{
    // The eight-byte store covers the tag too, so the current tag is put in the word above the
    // length; callers set the new tag afterwards.
    if constexpr (kCopyLength) {
        // With the tag as it is, in one store of eight bytes (see textLength).
        const std::uint64_t word = length | std::uint64_t {tag()} << (8 * kLengthBytes);
        std::memcpy(m_bytes + kLengthOffset, &word, sizeof word);
    } else {
        // Lowest byte first: 300 is stored as 0x2C, 0x01, then zeros.
        for (std::size_t i = 0; i < kLengthBytes; ++i)
            m_bytes[kLengthOffset + i] = static_cast<char>(length >> (8 * i) & 0xFF);
    }
}

void NodeText::release() noexcept
{
    // The folder's number is inside the block, so its reference is given back before the block is.
    if (tag() == kWithPath)
        pathFolders::release(folder());
    if (tag() > kInline)
        blockPool::release(const_cast<char*>(block()), blockBytes());
    // Leaves an empty inline text, so a second release does nothing.
    m_bytes[kTag] = 0;
}

} // namespace vellora
