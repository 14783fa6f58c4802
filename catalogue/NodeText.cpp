#include "catalogue/NodeText.h"

#include <cstdint>
#include <cstring>

namespace vellora {

void NodeText::assign(std::string_view text)
{
    if (text.size() <= kInline) {
        // The text may be a view of this very one, so it is copied out before the old block goes.
        char local[kInline];
        std::memcpy(local, text.data(), text.size());
        release();
        std::memcpy(m_bytes, local, text.size());
        m_bytes[kTag] = static_cast<char>(text.size());
        return;
    }
    char* block = new char[text.size()];
    std::memcpy(block, text.data(), text.size());
    release();
    std::memcpy(m_bytes, &block, sizeof block);
    storeLength(text.size());
    m_bytes[kTag] = static_cast<char>(kHeap);
}

void NodeText::storeLength(std::uint64_t length)
{
    if constexpr (kCopyLength) {
        std::memcpy(m_bytes + kLengthOffset, &length, kLengthBytes);
    } else {
        for (std::size_t i = 0; i < kLengthBytes; ++i)
            m_bytes[kLengthOffset + i] = static_cast<char>(length >> (8 * i) & 0xFF);
    }
}

void NodeText::release()
{
    if (onHeap()) {
        char* block = nullptr;
        std::memcpy(&block, m_bytes, sizeof block);
        delete[] block;
    }
    m_bytes[kTag] = 0;
}

} // namespace vellora
