#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace vellora {

class CatalogueNode;
class ChildIndex;

// The owned children of a node, in order, and the lookup index over them when one has been built. Every one of
// millions of nodes carries a list and most stay empty, so it is 16 bytes: the children and the index share one
// block, which only a node with children has.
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

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    Owned& operator[](std::size_t i) { return items()[i]; }
    const Owned& operator[](std::size_t i) const { return items()[i]; }
    Owned* begin() { return items(); }
    Owned* end() { return items() + m_size; }
    const Owned* begin() const { return items(); }
    const Owned* end() const { return items() + m_size; }

    // Throws std::bad_alloc and leaves the list as it was when the room cannot be had.
    void reserve(std::size_t capacity);
    // Room must have been made with reserve().
    void pushBack(Owned node);
    // Room must have been made with reserve(). The children from row on move down by one.
    void insert(std::size_t row, Owned node);
    // Moves the later children up by one; the removed child is destroyed.
    void erase(std::size_t row);
    // The same, but the removed child is handed back.
    Owned take(std::size_t row);
    void clear();

    ChildIndex* index();
    const ChildIndex* index() const;
    // Only for a list that has room: the index lives in the children's block.
    void setIndex(std::unique_ptr<ChildIndex> index);
    void dropIndex();

private:
    struct Header;
    // The children follow the header, which holds the index pointer, in the same block.
    static constexpr std::size_t kItemsOffset = (sizeof(void*) + alignof(Owned) - 1) / alignof(Owned) * alignof(Owned);

    Owned* items() const
    {
        return m_block ? std::launder(reinterpret_cast<Owned*>(reinterpret_cast<char*>(m_block) + kItemsOffset))
                       : nullptr;
    }

    Header* m_block = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
};

} // namespace vellora
