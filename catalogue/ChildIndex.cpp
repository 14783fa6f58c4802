// SPDX-License-Identifier: GPL-3.0-or-later

#include "ChildIndex.h"

#include "BlockPool.h"
#include "CaseFold.h"
#include "catalogue/CatalogueNode.h"

#include <cstring>
#include <new>

namespace vellora {

namespace {

// At most three quarters full: a probe of a hit mostly ends in the cache line it starts in, and the table of a
// large top level stays small enough for the cache. There is always an empty slot, which ends every probe.
std::size_t capacityFor(std::size_t count)
{
    // Starting at 8 and doubling keeps the capacity a power of two, which the masks in find, add
    // and insert rely on. For example, 6 children fit in 8 slots (24 is not below 24), while 7
    // need 16 (24 is below 28).
    std::size_t capacity = 8;
    while (capacity * 3 < count * 4)
        capacity *= 2;
    return capacity;
}

} // namespace

ChildIndex* ChildIndex::allocate(std::size_t capacity)
{
    // The capacity is kept in 32 bits, so a larger one would be cut short by the cast below.
    if (capacity > UINT32_MAX)
        throw std::bad_alloc();
    void* block = blockPool::allocate(bytesFor(capacity));
    auto* index = new (block) ChildIndex(static_cast<std::uint32_t>(capacity));
    // A node handle of 0 marks a free slot, so the slots must be zeroed before the first probe.
    std::memset(static_cast<void*>(index->slots()), 0, capacity * sizeof(Slot));
    return index;
}

ChildIndex* ChildIndex::make(const CatalogueNode& parent)
{
    ChildIndex* index = allocate(capacityFor(parent.childCount()));
    // Rows go in from first to last, so that among children with equal text the earliest one takes
    // the slot.
    for (std::size_t row = 0; row < parent.childCount(); ++row) {
        const CatalogueNode& child = *parent.child(row);
        index->insert(child, hashOf(foldedHash(child.text())));
    }
    return index;
}

void ChildIndex::destroy(ChildIndex* index) noexcept
{
    if (index)
        blockPool::release(index, index->bytes());
}

CatalogueNode* ChildIndex::find(std::string_view text, std::uint32_t hash) const
{
    const Slot* all = slots();
    const std::size_t mask = m_capacity - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = all[i];
        if (slot.node == 0)
            return nullptr;
        // The stored hash is compared first, so that a child's text is read only on a likely hit.
        // Different texts can share a hash, hence the full comparison.
        if (slot.hash == hash) {
            auto* child = static_cast<CatalogueNode*>(blockPool::blockAt(slot.node));
            if (foldedEquals(child->text(), text))
                return child;
        }
    }
}

ChildIndex* ChildIndex::add(ChildIndex* index, const CatalogueNode& parent, std::uint32_t row, std::uint32_t hash)
{
    // Counts the entry about to be added: with 8 slots the sixth still fits (24 against 24), and
    // the seventh doubles the table (28 against 24).
    if ((index->m_used + 1) * std::size_t {4} > index->m_capacity * std::size_t {3}) {
        ChildIndex* grown = allocate(std::size_t {index->m_capacity} * 2);
        const std::size_t mask = grown->m_capacity - 1;
        Slot* to = grown->slots();
        const Slot* from = index->slots();
        for (std::size_t i = 0; i < index->m_capacity; ++i) {
            if (from[i].node == 0)
                continue;
            // Placed by the stored hash alone: the texts in the old table are already distinct, so
            // there is nothing to compare.
            std::size_t j = from[i].hash & mask;
            while (to[j].node != 0)
                j = (j + 1) & mask;
            to[j] = from[i];
        }
        grown->m_used = index->m_used;
        destroy(index);
        index = grown;
    }
    index->insert(*parent.child(row), hash);
    return index;
}

void ChildIndex::insert(const CatalogueNode& child, std::uint32_t hash)
{
    Slot* all = slots();
    const std::size_t mask = m_capacity - 1;
    const std::string_view text = child.text();
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = all[i];
        if (slot.node == 0) {
            slot = Slot {hash, blockPool::handleOf(&child)};
            ++m_used;
            return;
        }
        if (slot.hash == hash
            && foldedEquals(static_cast<const CatalogueNode*>(blockPool::blockAt(slot.node))->text(), text))
            return; // the earlier sibling stays the first match
    }
}

} // namespace vellora
