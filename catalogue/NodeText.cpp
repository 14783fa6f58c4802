#include "catalogue/NodeText.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace vellora {

static_assert(std::endian::native == std::endian::little, "the heap length shares its top byte with the tag");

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
    const std::uint64_t length = text.size();
    std::memcpy(m_bytes, &block, sizeof block);
    std::memcpy(m_bytes + kLengthOffset, &length, kLengthBytes);
    m_bytes[kTag] = static_cast<char>(kHeap);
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
