// SPDX-License-Identifier: GPL-3.0-or-later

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
    : m_bits(std::exchange(other.m_bits, 0))
{
}

ChildList& ChildList::operator=(ChildList&& other) noexcept
{
    // The temporary takes other's block and leaves other empty; after the swap it holds this
    // list's old children and destroys them at the end of the statement. A move onto itself ends
    // with the same block back in place.
    ChildList(std::move(other)).swap(*this);
    return *this;
}

void ChildList::swap(ChildList& other) noexcept
{
    std::swap(m_bits, other.m_bits);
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
    // Allocated before anything is changed, so that a throw here leaves the list as it was.
    void* raw = blockPool::allocate(bytesFor(capacity, lookupRoom));
    auto* fresh = new (raw) Header {0, static_cast<std::uint32_t>(capacity) | (lookupRoom ? kLookupRoom : 0)};
    Owned* moved = itemsOf(fresh);
    unsigned char* movedRoom = static_cast<unsigned char*>(raw) + kHeaderBytes;
    if (block()) {
        Owned* old = items();
        const std::uint32_t count = block()->size;
        for (std::uint32_t i = 0; i < count; ++i) {
            new (moved + i) Owned(std::move(old[i]));
            old[i].~Owned();
        }
        fresh->size = count;
        // Only a list that had lookup room can have made use of it, and then the new one has room too.
        if (block()->word & kHasTable) {
            // The table names children by pool handle, not by their place in the list, so it stays
            // right when the list moves and only its pointer is carried over.
            ChildIndex* index = table();
            std::memcpy(movedRoom, &index, sizeof index);
            fresh->word |= kHasTable;
        } else if (block()->word & kFingerprinted) {
            const unsigned char* from = fingerprints();
            std::copy(from, from + count, movedRoom);
            fresh->word |= kFingerprinted;
        }
        blockPool::release(block(), blockBytes());
    }
    setBlock(fresh);
}

void ChildList::adopt(CatalogueNode* const* nodes, std::size_t count)
{
    // The list must be empty: children already in it would be moved across and then overwritten
    // from row 0. The nodes are owned only once this allocation has succeeded.
    moveTo(count, false);
    Owned* all = items();
    for (std::size_t i = 0; i < count; ++i)
        new (all + i) Owned(nodes[i]);
    block()->size = static_cast<std::uint32_t>(count);
    setBlock(block());
}

void ChildList::insert(std::size_t row, Owned node)
{
    Owned* all = items();
    const std::size_t count = block()->size;
    // There must be a block with a spare place, since nothing grows here. The empty entry at the
    // end gives the shift something to assign to: inserting at row 1 of 3 moves row 2 to 3, then
    // row 1 to 2.
    new (all + count) Owned();
    for (std::size_t i = count; i > row; --i)
        all[i] = std::move(all[i - 1]);
    all[row] = std::move(node);
    ++block()->size;
    setBlock(block());
}

void ChildList::erase(std::size_t row)
{
    // The child is destroyed on return, when the list has already closed the gap.
    Owned removed = take(row);
}

ChildList::Owned ChildList::take(std::size_t row)
{
    Owned* all = items();
    Owned removed = std::move(all[row]);
    const std::size_t count = block()->size;
    for (std::size_t i = row; i + 1 < count; ++i)
        all[i] = std::move(all[i + 1]);
    all[count - 1].~Owned();
    --block()->size;
    setBlock(block());
    return removed;
}

void ChildList::clear()
{
    if (!block())
        return;
    dropIndex();
    // Worked out while the list still has its block, since m_bits is cleared before the block is
    // released.
    const std::size_t bytes = blockBytes();
    Owned* all = items();
    const std::uint32_t count = block()->size;
    // Unlinked first, so that a child's destructor never sees a half-emptied list. The last child goes first (see
    // ~CatalogueNode).
    Header* taken = block();
    m_bits = 0;
    for (std::uint32_t i = count; i-- > 0;)
        all[i].~Owned();
    blockPool::release(taken, bytes);
}

void ChildList::setIndex(ChildIndex* index) noexcept
{
    // The pointer goes where the fingerprints would be, so the list must have lookup room and the
    // two flags exclude each other. A table set earlier is not destroyed here.
    std::memcpy(room(), &index, sizeof index);
    block()->word = (block()->word & ~kFingerprinted) | kHasTable;
}

void ChildList::markFingerprinted() noexcept
{
    block()->word |= kFingerprinted;
}

void ChildList::dropIndex() noexcept
{
    if (!block())
        return;
    // Only the table has a block of its own to release; fingerprints lie in the list's block, so
    // clearing their flag is enough. The lookup room itself stays for a later index.
    if (block()->word & kHasTable)
        ChildIndex::destroy(table());
    block()->word &= ~(kHasTable | kFingerprinted);
}

} // namespace vellora
