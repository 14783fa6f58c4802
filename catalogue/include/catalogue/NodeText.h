#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vellora {

// A node's text in 16 bytes: up to 15 bytes in place, a longer text in a block of its own. A catalogue holds
// millions of texts, most of them short, and std::string's 32 bytes would be a third of every node.
class NodeText
{
public:
    NodeText() = default;
    ~NodeText() { release(); }
    NodeText(const NodeText&) = delete;
    NodeText& operator=(const NodeText&) = delete;

    // Strong guarantee: when the new block cannot be had, the old text stays.
    void assign(std::string_view text);
    std::string_view view() const
    {
        if (!onHeap())
            return {m_bytes, static_cast<std::size_t>(m_bytes[kTag])};
        const char* block = nullptr;
        std::uint64_t length = 0;
        std::memcpy(&block, m_bytes, sizeof block);
        std::memcpy(&length, m_bytes + kLengthOffset, kLengthBytes);
        return {block, static_cast<std::size_t>(length)};
    }

private:
    static constexpr std::size_t kInline = 15;
    static constexpr std::size_t kTag = 15; // length of an inline text, or kHeap
    static constexpr unsigned char kHeap = 0xFF;
    static constexpr std::size_t kLengthOffset = 8;
    static constexpr std::size_t kLengthBytes = 7;

    bool onHeap() const { return static_cast<unsigned char>(m_bytes[kTag]) == kHeap; }
    void release();

    // Inline: the bytes, then the length in the last byte. On the heap: the block's address in the first eight
    // bytes, the length in the next seven.
    alignas(8) char m_bytes[16] = {};
};

} // namespace vellora
