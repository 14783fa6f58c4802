// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace vellora {

class CatalogueNode;
class ChildIndex;

// The owned children of a node, in order, and what speeds up finding one of them by its text once a lookup has
// asked for it: a byte of each child's folded hash (its fingerprint) for a short list, a hash table for a long one.
// Every one of millions of nodes carries a list and most stay empty, so the list is one pointer, and only a node
// with children has a block: two counts, then, once the list has been searched, room for the children's
// fingerprints (or the table's address), then the children. The fingerprints come before the children so that a
// lookup in a short list finds them in the cache line it has just read the counts from.
class ChildList
{
public:
    using Owned = std::unique_ptr<CatalogueNode>;

    ChildList() = default;
    ~ChildList();
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;
    ChildList(ChildList&& other) noexcept;
    ChildList& operator=(ChildList&& other) noexcept;
    void swap(ChildList& other) noexcept;

    std::size_t size() const { return block() ? block()->size : 0; }
    // From the list itself, without a look at its block: views ask it of every row they show.
    bool empty() const { return (m_bits & kHasChildren) == 0; }
    std::size_t capacity() const { return block() ? block()->word & kCapacityMask : 0; }
    Owned& operator[](std::size_t i) { return items()[i]; }
    const Owned& operator[](std::size_t i) const { return items()[i]; }
    Owned* begin() { return items(); }
    Owned* end() { return items() + size(); }
    const Owned* begin() const { return items(); }
    const Owned* end() const { return items() + size(); }

    // Throws std::bad_alloc and leaves the list as it was when the room cannot be had. What the list keeps for
    // lookups moves along.
    void reserve(std::size_t capacity);
    // Room must have been made with reserve().
    void pushBack(Owned node)
    {
        new (items() + block()->size) Owned(std::move(node));
        ++block()->size;
        m_bits |= kHasChildren;
    }
    // An empty list takes count nodes, in a block of exactly that room. Throws std::bad_alloc with none taken.
    void adopt(CatalogueNode* const* nodes, std::size_t count);
    // Room must have been made with reserve(). The children from row on move down by one.
    void insert(std::size_t row, Owned node);
    // Moves the later children up by one; the removed child is destroyed.
    void erase(std::size_t row);
    // The same, but the removed child is handed back.
    Owned take(std::size_t row);
    void clear();

    // Makes room for lookups in a list that has a block: throws std::bad_alloc with the list as it was.
    void makeLookupRoom();
    bool hasLookupRoom() const { return block() && (block()->word & kLookupRoom); }

    // The hash table, when the list has one.
    ChildIndex* index() const { return block() && (block()->word & kHasTable) ? table() : nullptr; }
    // Only for a list with lookup room and at least kTableFromCapacity of it: the list owns the table from here
    // on. A table it had before must be this one, or already destroyed (ChildIndex::add moves a table that grows).
    void setIndex(ChildIndex* index) noexcept;
    static constexpr std::size_t kTableFromCapacity = 8;
    // Whether fingerprints() holds a byte for every child; they are kept by whoever appends.
    bool hasFingerprints() const { return block() && (block()->word & kFingerprinted); }
    // A byte for each child (room for capacity() of them); only for a list with lookup room.
    unsigned char* fingerprints() { return room(); }
    const unsigned char* fingerprints() const { return room(); }
    // Only for a list with lookup room and no table, with every child's byte in place.
    void markFingerprinted() noexcept;
    // Drops the table or the fingerprints: for any change but an append.
    void dropIndex() noexcept;

    // The bytes of the block, counts and unused room included, or 0 (the memory figures).
    std::size_t blockBytes() const { return block() ? bytesFor(capacity(), hasLookupRoom()) : 0; }

private:
    struct Header
    {
        std::uint32_t size;
        std::uint32_t word; // the capacity, and the flags above it
    };
    static constexpr std::uint32_t kLookupRoom = 1u << 31; // a byte per child follows the children
    static constexpr std::uint32_t kFingerprinted = 1u << 30; // those bytes are every child's fingerprint
    static constexpr std::uint32_t kHasTable = 1u << 29; // the room's first bytes hold the table's address
    static constexpr std::uint32_t kCapacityMask = kHasTable - 1;
    static constexpr std::size_t kHeaderBytes = (sizeof(Header) + alignof(Owned) - 1) / alignof(Owned) * alignof(Owned);
    // The lookup room: a byte per child, rounded up so that the children stay aligned.
    static std::size_t roomFor(std::size_t capacity, bool lookupRoom)
    {
        return lookupRoom ? (capacity + alignof(Owned) - 1) / alignof(Owned) * alignof(Owned) : 0;
    }
    static std::size_t bytesFor(std::size_t capacity, bool lookupRoom)
    {
        return kHeaderBytes + roomFor(capacity, lookupRoom) + capacity * sizeof(Owned);
    }
    unsigned char* room() const { return reinterpret_cast<unsigned char*>(block()) + kHeaderBytes; }
    ChildIndex* table() const
    {
        ChildIndex* index = nullptr;
        std::memcpy(&index, room(), sizeof index);
        return index;
    }
    void moveTo(std::size_t capacity, bool lookupRoom);

    static Owned* itemsOf(Header* block)
    {
        const std::size_t offset = kHeaderBytes + roomFor(block->word & kCapacityMask, block->word & kLookupRoom);
        return std::launder(reinterpret_cast<Owned*>(reinterpret_cast<char*>(block) + offset));
    }
    Owned* items() const { return block() ? itemsOf(block()) : nullptr; }

    Header* block() const { return reinterpret_cast<Header*>(m_bits & ~kHasChildren); }
    // Sets the block, and the mark of children from its count.
    void setBlock(Header* block) noexcept
    {
        m_bits = reinterpret_cast<std::uintptr_t>(block) | (block && block->size > 0 ? kHasChildren : 0);
    }

    // The block's address, its lowest bit set while the list has children (blocks are aligned to 8).
    static constexpr std::uintptr_t kHasChildren = 1;
    std::uintptr_t m_bits = 0;
};

} // namespace vellora
