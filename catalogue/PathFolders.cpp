// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/PathFolders.h"

#include "BlockPool.h"

#include <cstring>
#include <new>
#include <vector>

namespace vellora::pathFolders {

namespace {

// A folder's block in the pool: its counts and hash, then its bytes.
struct Entry
{
    std::uint32_t references;
    std::uint32_t size;
    std::uint64_t hash;
    const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
    std::string_view view() const { return {bytes(), size}; }
};

std::uint64_t hashOf(std::string_view bytes)
{
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = bytes.size() * kMultiplier;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
    hash = (hash ^ tail) * kMultiplier;
    return hash ^ (hash >> 32);
}

// The folders by number, and an open-addressed table of their numbers by hash (linear probing, at most half full,
// removal by shifting back, so that no slot is ever a tombstone). A slot holds a folder's number and the low half of
// its hash, so that neither a probe nor a growth of the table reads a folder it does not compare.
class Folders
{
public:
    std::uint32_t acquire(std::string_view folder)
    {
        if (folder.empty())
            return 0;
        const std::uint64_t hash = hashOf(folder);
        if (!m_slots.empty()) {
            const auto low = static_cast<std::uint32_t>(hash);
            for (std::size_t slot = low & mask();; slot = (slot + 1) & mask()) {
                const Slot found = m_slots[slot];
                if (found.id == 0)
                    break;
                if (found.hash != low)
                    continue;
                Entry* entry = m_entries[found.id];
                if (entry->hash == hash && entry->view() == folder) {
                    ++entry->references;
                    return found.id;
                }
            }
        }
        if (folder.size() > UINT32_MAX - sizeof(Entry))
            throw std::bad_alloc();
        // Every step that can fail comes before the folder is linked in.
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        if (m_free.empty() && m_entries.size() == m_entries.capacity())
            m_entries.reserve(m_entries.size() * 2);
        auto* entry = static_cast<Entry*>(blockPool::allocate(sizeof(Entry) + folder.size()));
        entry->references = 1;
        entry->size = static_cast<std::uint32_t>(folder.size());
        entry->hash = hash;
        std::memcpy(entry + 1, folder.data(), folder.size());
        std::uint32_t id;
        if (!m_free.empty()) {
            id = m_free.back();
            m_free.pop_back();
            m_entries[id] = entry;
        } else {
            id = static_cast<std::uint32_t>(m_entries.size());
            m_entries.push_back(entry);
        }
        place(id);
        ++m_count;
        m_bytes += pooled(folder.size());
        return id;
    }

    void retain(std::uint32_t id) noexcept
    {
        if (id != 0)
            ++m_entries[id]->references;
    }

    void release(std::uint32_t id) noexcept
    {
        if (id == 0)
            return;
        Entry* entry = m_entries[id];
        if (--entry->references > 0)
            return;
        unplace(id);
        m_bytes -= pooled(entry->size);
        blockPool::release(entry, sizeof(Entry) + entry->size);
        m_entries[id] = nullptr;
        --m_count;
        // The room was made when the number was first handed out; a released number goes back into it.
        m_free.push_back(id);
    }

    std::string_view bytesOf(std::uint32_t id) const noexcept
    {
        return id == 0 ? std::string_view() : m_entries[id]->view();
    }

    Usage usage() const
    {
        return {m_count, m_bytes,
            m_entries.capacity() * sizeof(Entry*) + m_slots.capacity() * sizeof(Slot)
                + m_free.capacity() * sizeof(std::uint32_t)};
    }

private:
    static std::size_t pooled(std::size_t size) { return (sizeof(Entry) + size + 7) / 8 * 8; }
    std::size_t mask() const { return m_slots.size() - 1; }

    struct Slot
    {
        std::uint32_t id = 0; // 0: none
        std::uint32_t hash = 0;
    };

    void place(Slot entry)
    {
        std::size_t slot = entry.hash & mask();
        while (m_slots[slot].id != 0)
            slot = (slot + 1) & mask();
        m_slots[slot] = entry;
    }
    void place(std::uint32_t id) { place(Slot {id, static_cast<std::uint32_t>(m_entries[id]->hash)}); }

    void unplace(std::uint32_t id)
    {
        std::size_t slot = m_entries[id]->hash & mask();
        while (m_slots[slot].id != id)
            slot = (slot + 1) & mask();
        // Later entries of the run move back into the hole where their own slot lies at or before it.
        for (std::size_t next = (slot + 1) & mask(); m_slots[next].id != 0; next = (next + 1) & mask()) {
            const std::size_t home = m_slots[next].hash & mask();
            if (((next - home) & mask()) >= ((next - slot) & mask())) {
                m_slots[slot] = m_slots[next];
                slot = next;
            }
        }
        m_slots[slot] = Slot {};
    }

    void grow()
    {
        std::vector<Slot> slots(m_slots.empty() ? 1024 : m_slots.size() * 2);
        // Room for a number in the free list for every folder, made here so that release never allocates.
        m_free.reserve(slots.size() / 2);
        m_slots.swap(slots);
        for (const Slot& slot : slots) {
            if (slot.id != 0)
                place(slot);
        }
    }

    std::vector<Entry*> m_entries {nullptr}; // by number; 0 is the empty folder, which has no entry
    std::vector<std::uint32_t> m_free;
    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
    std::size_t m_bytes = 0;
};

Folders& folders()
{
    // Never destroyed: nodes released at exit, after static destructors have run, still give their folders back.
    static Folders* const all = new Folders;
    return *all;
}

} // namespace

bool isCut(std::string_view folder, std::string_view name)
{
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\0')
        return false;
    for (const char c : name) {
        if (c == '/' || c == '\0')
            return false;
    }
    return true;
}

std::uint32_t acquire(std::string_view folder)
{
    return folders().acquire(folder);
}

void retain(std::uint32_t folder) noexcept
{
    folders().retain(folder);
}

void release(std::uint32_t folder) noexcept
{
    folders().release(folder);
}

std::string_view bytesOf(std::uint32_t folder) noexcept
{
    return folders().bytesOf(folder);
}

Usage usage()
{
    return folders().usage();
}

} // namespace vellora::pathFolders
