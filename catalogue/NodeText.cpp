// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/NodeText.h"

#include "BlockPool.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace vellora {

void NodeText::assign(std::string_view text)
{
    if (hasPath()) {
        const std::string_view path = this->path();
        store(text, &path);
    } else {
        store(text, nullptr);
    }
}

void NodeText::setPath(std::string_view path)
{
    store(view(), &path);
}

void NodeText::clearPath() noexcept
{
    if (!hasPath())
        return;
    const std::string_view text = view();
    if (text.size() <= kInline) {
        char local[kInline];
        if (!text.empty())
            std::memcpy(local, text.data(), text.size());
        release();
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
    const std::size_t pathSize = path ? path->size() : 0;
    constexpr std::uint64_t kLongest = (std::uint64_t {1} << (8 * kLengthBytes)) - 1;
    if (text.size() > kLongest || pathSize > UINT32_MAX || text.size() > SIZE_MAX - kBlockHeader - pathSize)
        throw std::bad_alloc();
    auto* block = static_cast<char*>(blockPool::allocate(kBlockHeader + text.size() + pathSize));
    const auto after = static_cast<std::uint32_t>(pathSize);
    std::memcpy(block, &after, sizeof after);
    if (!text.empty())
        std::memcpy(block + kBlockHeader, text.data(), text.size());
    if (pathSize > 0)
        std::memcpy(block + kBlockHeader + text.size(), path->data(), pathSize);
    release();
    std::memcpy(m_bytes, &block, sizeof block);
    storeTextLength(text.size());
    m_bytes[kTag] = static_cast<char>(path ? kWithPath : kInBlock);
}

void NodeText::storeTextLength(std::uint64_t length)
{
    if constexpr (kCopyLength) {
        // With the tag as it is, in one store of eight bytes (see textLength).
        const std::uint64_t word = length | std::uint64_t {tag()} << (8 * kLengthBytes);
        std::memcpy(m_bytes + kLengthOffset, &word, sizeof word);
    } else {
        for (std::size_t i = 0; i < kLengthBytes; ++i)
            m_bytes[kLengthOffset + i] = static_cast<char>(length >> (8 * i) & 0xFF);
    }
}

void NodeText::release() noexcept
{
    if (tag() > kInline)
        blockPool::release(const_cast<char*>(block()), blockBytes());
    m_bytes[kTag] = 0;
}

} // namespace vellora
