#include "catalogue/ChildList.h"

#include "ChildIndex.h"
#include "catalogue/CatalogueNode.h"

#include <new>
#include <utility>

namespace vellora {

struct ChildList::Header
{
    std::unique_ptr<ChildIndex> index;
};

// kItemsOffset in the header counts on the header being one pointer.
static_assert(sizeof(std::unique_ptr<ChildIndex>) == sizeof(void*));

// The block pointer and two 32-bit counts: 16 bytes on a 64-bit machine.
static_assert(sizeof(void*) != 8 || sizeof(ChildList) == 16);

ChildList::~ChildList()
{
    clear();
}

ChildList::ChildList(ChildList&& other) noexcept
    : m_block(std::exchange(other.m_block, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_capacity(std::exchange(other.m_capacity, 0))
{
}

ChildList& ChildList::operator=(ChildList&& other) noexcept
{
    ChildList(std::move(other)).swap(*this);
    return *this;
}

void ChildList::swap(ChildList& other) noexcept
{
    std::swap(m_block, other.m_block);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
}

void ChildList::reserve(std::size_t capacity)
{
    if (capacity <= m_capacity)
        return;
    // The count must fit the 32-bit fields, and the block's size a size_t (on a 32-bit machine the tighter).
    if (capacity > UINT32_MAX || capacity > (SIZE_MAX - kItemsOffset) / sizeof(Owned))
        throw std::bad_alloc();
    void* raw = ::operator new(kItemsOffset + capacity * sizeof(Owned));
    auto* block = new (raw) Header;
    auto* moved = reinterpret_cast<Owned*>(static_cast<char*>(raw) + kItemsOffset);
    Owned* old = items();
    for (std::uint32_t i = 0; i < m_size; ++i) {
        new (moved + i) Owned(std::move(old[i]));
        old[i].~Owned();
    }
    if (m_block) {
        block->index = std::move(m_block->index);
        m_block->~Header();
        ::operator delete(m_block);
    }
    m_block = block;
    m_capacity = static_cast<std::uint32_t>(capacity);
}

void ChildList::pushBack(Owned node)
{
    new (items() + m_size) Owned(std::move(node));
    ++m_size;
}

void ChildList::insert(std::size_t row, Owned node)
{
    Owned* all = items();
    new (all + m_size) Owned();
    for (std::size_t i = m_size; i > row; --i)
        all[i] = std::move(all[i - 1]);
    all[row] = std::move(node);
    ++m_size;
}

void ChildList::erase(std::size_t row)
{
    Owned removed = take(row);
}

ChildList::Owned ChildList::take(std::size_t row)
{
    Owned* all = items();
    Owned removed = std::move(all[row]);
    for (std::size_t i = row; i + 1 < m_size; ++i)
        all[i] = std::move(all[i + 1]);
    all[--m_size].~Owned();
    return removed;
}

void ChildList::clear()
{
    if (!m_block)
        return;
    Owned* all = items();
    for (std::uint32_t i = 0; i < m_size; ++i)
        all[i].~Owned();
    m_block->~Header();
    ::operator delete(m_block);
    m_block = nullptr;
    m_size = 0;
    m_capacity = 0;
}

ChildIndex* ChildList::index()
{
    return m_block ? m_block->index.get() : nullptr;
}

const ChildIndex* ChildList::index() const
{
    return m_block ? m_block->index.get() : nullptr;
}

void ChildList::setIndex(std::unique_ptr<ChildIndex> index)
{
    m_block->index = std::move(index);
}

void ChildList::dropIndex()
{
    if (m_block)
        m_block->index.reset();
}

} // namespace vellora
