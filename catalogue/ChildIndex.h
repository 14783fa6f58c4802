// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vellora {

class CatalogueNode;

// The lookup over a long list of children: maps the folded text of a parent's children to the first child with
// that text, so that finding an author among tens of thousands of siblings costs one probe. A slot names the child
// by its pool handle, so that a hit goes to the node without a look at the list. Appends keep it right; any other
// change to the children drops it and the next lookup builds it anew. The table is one block, its counts before
// its slots, so that a lookup reaches the slots without another pointer.
class ChildIndex
{
public:
    // Made for parent's current children. Throws std::bad_alloc.
    static ChildIndex* make(const CatalogueNode& parent);
    static void destroy(ChildIndex* index) noexcept;

    // The first child whose text matches, or none; hash is hashOf(foldedHash(text)).
    CatalogueNode* find(std::string_view text, std::uint32_t hash) const;
    // Records the child at row, just appended; an earlier child with the same text keeps its place. The table may
    // move to a bigger block: the result is where it is now. Throws std::bad_alloc with the old table whole.
    static ChildIndex* add(ChildIndex* index, const CatalogueNode& parent, std::uint32_t row, std::uint32_t hash);

    // The bytes of the block (the memory figures).
    std::size_t bytes() const { return bytesFor(m_capacity); }

    static std::uint32_t hashOf(std::uint64_t foldedHash)
    {
        return static_cast<std::uint32_t>(foldedHash ^ (foldedHash >> 32));
    }

private:
    struct Slot
    {
        std::uint32_t hash;
        std::uint32_t node; // the child's pool handle; 0: empty
    };
    ChildIndex(std::uint32_t capacity)
        : m_capacity(capacity)
    {
    }
    static std::size_t bytesFor(std::size_t capacity) { return sizeof(ChildIndex) + capacity * sizeof(Slot); }
    static ChildIndex* allocate(std::size_t capacity);
    Slot* slots() { return reinterpret_cast<Slot*>(this + 1); }
    const Slot* slots() const { return reinterpret_cast<const Slot*>(this + 1); }
    void insert(const CatalogueNode& child, std::uint32_t hash);

    std::uint32_t m_capacity; // a power of two
    std::uint32_t m_used = 0;
};

static_assert(sizeof(ChildIndex) % alignof(std::uint32_t) == 0);

} // namespace vellora
