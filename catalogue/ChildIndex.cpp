#include "ChildIndex.h"

#include "CaseFold.h"
#include "catalogue/CatalogueNode.h"

namespace vellora {

namespace {

std::uint32_t hashOf(std::string_view text)
{
    const std::uint64_t h = foldedHash(text);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::size_t capacityFor(std::size_t count)
{
    std::size_t capacity = 8;
    while (capacity < count * 2)
        capacity *= 2;
    return capacity;
}

} // namespace

ChildIndex::ChildIndex(const CatalogueNode& parent)
    : m_slots(capacityFor(parent.childCount()))
{
    for (std::size_t row = 0; row < parent.childCount(); ++row)
        insert(parent, static_cast<std::uint32_t>(row), hashOf(parent.child(row)->text()));
}

int ChildIndex::find(const CatalogueNode& parent, std::string_view text) const
{
    const std::uint32_t hash = hashOf(text);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.rowPlusOne == 0)
            return -1;
        if (slot.hash == hash && foldedEquals(parent.child(slot.rowPlusOne - 1)->text(), text))
            return static_cast<int>(slot.rowPlusOne - 1);
    }
}

void ChildIndex::add(const CatalogueNode& parent, std::uint32_t row)
{
    if ((m_used + 1) * 2 > m_slots.size())
        grow();
    insert(parent, row, hashOf(parent.child(row)->text()));
}

void ChildIndex::insert(const CatalogueNode& parent, std::uint32_t row, std::uint32_t hash)
{
    const std::size_t mask = m_slots.size() - 1;
    const std::string_view text = parent.child(row)->text();
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.rowPlusOne == 0) {
            slot = Slot {hash, row + 1};
            ++m_used;
            return;
        }
        if (slot.hash == hash && foldedEquals(parent.child(slot.rowPlusOne - 1)->text(), text))
            return; // the earlier sibling stays the first match
    }
}

void ChildIndex::grow()
{
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    m_used = 0;
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.rowPlusOne == 0)
            continue;
        std::size_t i = slot.hash & mask;
        while (m_slots[i].rowPlusOne != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
        ++m_used;
    }
}

} // namespace vellora
