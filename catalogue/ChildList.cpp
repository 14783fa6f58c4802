#include "catalogue/ChildList.h"

#include "BlockPool.h"
#include "ChildIndex.h"
#include "catalogue/CatalogueNode.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vellora {

// One pointer on a 64-bit machine.
static_assert(sizeof(ChildList) == sizeof(void*));

ChildList::~ChildList()
{
    clear();
}

ChildList::ChildList(ChildList&& other) noexcept
    : m_block(std::exchange(other.m_block, nullptr))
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
}

void ChildList::reserve(std::size_t capacity)
{
    if (capacity > this->capacity())
        moveTo(capacity, hasLookupRoom());
}

void ChildList::makeLookupRoom()
{
    if (!hasLookupRoom())
        moveTo(capacity(), true);
}

void ChildList::moveTo(std::size_t capacity, bool lookupRoom)
{
    // The count must fit the capacity's bits, and the block's size a size_t (on a 32-bit machine the tighter).
    if (capacity > kCapacityMask || capacity > (SIZE_MAX - kHeaderBytes - 8) / (sizeof(Owned) + 1))
        throw std::bad_alloc();
    void* raw = blockPool::allocate(bytesFor(capacity, lookupRoom));
    auto* block = new (raw) Header {0, static_cast<std::uint32_t>(capacity) | (lookupRoom ? kLookupRoom : 0)};
    Owned* moved = itemsOf(block);
    unsigned char* movedRoom = static_cast<unsigned char*>(raw) + kHeaderBytes;
    if (m_block) {
        Owned* old = items();
        const std::uint32_t count = m_block->size;
        for (std::uint32_t i = 0; i < count; ++i) {
            new (moved + i) Owned(std::move(old[i]));
            old[i].~Owned();
        }
        block->size = count;
        // Only a list that had lookup room can have made use of it, and then the new one has room too.
        if (m_block->word & kHasTable) {
            ChildIndex* index = table();
            std::memcpy(movedRoom, &index, sizeof index);
            block->word |= kHasTable;
        } else if (m_block->word & kFingerprinted) {
            const unsigned char* from = fingerprints();
            std::copy(from, from + count, movedRoom);
            block->word |= kFingerprinted;
        }
        blockPool::release(m_block, blockBytes());
    }
    m_block = block;
}

void ChildList::adopt(CatalogueNode* const* nodes, std::size_t count)
{
    moveTo(count, false);
    Owned* all = items();
    for (std::size_t i = 0; i < count; ++i)
        new (all + i) Owned(nodes[i]);
    m_block->size = static_cast<std::uint32_t>(count);
}

void ChildList::erase(std::size_t row)
{
    Owned* all = items();
    Owned removed = std::move(all[row]);
    const std::size_t count = m_block->size;
    for (std::size_t i = row; i + 1 < count; ++i)
        all[i] = std::move(all[i + 1]);
    all[count - 1].~Owned();
    --m_block->size;
}

void ChildList::clear()
{
    if (!m_block)
        return;
    dropIndex();
    const std::size_t bytes = blockBytes();
    Owned* all = items();
    const std::uint32_t count = m_block->size;
    // Unlinked first, so that a child's destructor never sees a half-emptied list. The last child goes first (see
    // ~CatalogueNode).
    Header* block = std::exchange(m_block, nullptr);
    for (std::uint32_t i = count; i-- > 0;)
        all[i].~Owned();
    blockPool::release(block, bytes);
}

void ChildList::setIndex(ChildIndex* index) noexcept
{
    std::memcpy(room(), &index, sizeof index);
    m_block->word = (m_block->word & ~kFingerprinted) | kHasTable;
}

void ChildList::markFingerprinted() noexcept
{
    m_block->word |= kFingerprinted;
}

void ChildList::dropIndex() noexcept
{
    if (!m_block)
        return;
    if (m_block->word & kHasTable)
        ChildIndex::destroy(table());
    m_block->word &= ~(kHasTable | kFingerprinted);
}

} // namespace vellora
