#pragma once

#include <bit>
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
        std::memcpy(&block, m_bytes, sizeof block);
        return {block, static_cast<std::size_t>(loadLength())};
    }

private:
    static constexpr std::size_t kInline = 15;
    static constexpr std::size_t kTag = 15; // length of an inline text, or kHeap
    static constexpr unsigned char kHeap = 0xFF;
    static constexpr std::size_t kLengthOffset = 8;
    static constexpr std::size_t kLengthBytes = 7;
    static_assert(sizeof(char*) <= kLengthOffset, "the block's address must fit before the length");
    // The length is kept least significant byte first. On a little-endian machine that is the low seven bytes of
    // a 64-bit integer, copied as they are; elsewhere (or with VELLORA_GENERIC_LAYOUT, to test that path) byte by
    // byte.
#if defined(VELLORA_GENERIC_LAYOUT)
    static constexpr bool kCopyLength = false;
#else
    static constexpr bool kCopyLength = std::endian::native == std::endian::little;
#endif

    bool onHeap() const
    {
        return static_cast<unsigned char>(m_bytes[kTag]) == kHeap;
    }
    std::uint64_t loadLength() const
    {
        std::uint64_t length = 0;
        if constexpr (kCopyLength) {
            std::memcpy(&length, m_bytes + kLengthOffset, kLengthBytes);
        } else {
            for (std::size_t i = kLengthBytes; i-- > 0;)
                length = length << 8 | static_cast<unsigned char>(m_bytes[kLengthOffset + i]);
        }
        return length;
    }
    void storeLength(std::uint64_t length);
    void release();

    // Inline: the bytes, then the length in the last byte. On the heap: the block's address at the start (eight
    // bytes on a 64-bit machine, four elsewhere), the length in the seven bytes before the tag.
    alignas(8) char m_bytes[16] = {};
};

} // namespace vellora
