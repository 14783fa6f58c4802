// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/PathFolders.h"

#include "BlockPool.h"

#include <cstring>
#include <new>
#include <vector>

namespace vellora::pathFolders {

namespace {

// A folder's block in the pool: its count of references and its length, then its bytes, or for a folder too long
// for the pool the address of its bytes. The block's handle (BlockPool.h) is the folder's number.
struct Entry
{
    static constexpr std::uint32_t kUnlisted = 1u << 31; // in size: not in the table yet
    static constexpr std::uint32_t kGone = 1u << 30; // unlisted, and no reference left: released when listed
    static constexpr std::uint32_t kLong = 1u << 29; // its bytes are elsewhere
    static constexpr std::uint32_t kFlags = kUnlisted | kGone | kLong;
    static constexpr std::size_t kLongest = kLong - 1;
    static constexpr std::size_t kLongestInPlace = blockPool::kLargestPooled - 8;

    std::uint32_t references;
    std::uint32_t size;
    const char* bytes() const
    {
        if (!(size & kLong))
            return reinterpret_cast<const char*>(this + 1);
        const char* elsewhere;
        std::memcpy(&elsewhere, this + 1, sizeof elsewhere);
        return elsewhere;
    }
    std::size_t length() const { return size & ~kFlags; }
    std::string_view view() const { return {bytes(), length()}; }
    bool listed() const { return !(size & kUnlisted); }
    std::size_t blockBytes() const { return sizeof(Entry) + ((size & kLong) ? sizeof(char*) : length()); }
};
static_assert(sizeof(Entry) == 8);

Entry* entryAt(std::uint32_t handle)
{
    return static_cast<Entry*>(blockPool::blockAt(handle));
}

std::uint32_t hashOf(std::string_view bytes)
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
    return static_cast<std::uint32_t>(hash >> 32);
}

// The folders, and an open-addressed table of their numbers by hash (linear probing, at most three quarters full,
// removal by shifting back, so that no slot is ever a tombstone). A slot holds a folder's number and hash, so that
// neither a probe nor a growth of the table reads a folder it does not compare; a number names the folder's block
// itself.
//
// A load makes its folders unlisted: each is made once where the paths file names it, without a look in the table
// (whose slots, spread by their hashes, are a miss of the cache each). They are put in the table together when a
// folder is next looked up, or when the unlisted ones are mostly gone. One that goes before that stays in the pool
// until then, marked gone, so that no number in the unlisted list ever names a released block.
class Folders
{
public:
    std::uint32_t acquire(std::string_view folder)
    {
        if (folder.empty())
            return 0;
        // Books are mostly added folder by folder.
        if (m_last != 0) {
            Entry* last = entryAt(m_last);
            if (last->view() == folder) {
                ++last->references;
                return m_last;
            }
        }
        if (!m_unlisted.empty())
            listAll();
        const std::uint32_t hash = hashOf(folder);
        if (!m_slots.empty()) {
            for (std::size_t slot = hash & mask();; slot = (slot + 1) & mask()) {
                const Slot found = m_slots[slot];
                if (found.id == 0)
                    break;
                if (found.hash != hash)
                    continue;
                Entry* entry = entryAt(found.id);
                if (entry->view() == folder) {
                    ++entry->references;
                    m_last = found.id;
                    return found.id;
                }
            }
        }
        // Every step that can fail comes before the folder is linked in.
        if (full(m_listed + 1))
            grow(m_slots.empty() ? 1024 : m_slots.size() * 2);
        const std::uint32_t id = make(folder, 0);
        place({id, hash});
        ++m_listed;
        m_last = id;
        return id;
    }

    std::uint32_t adopt(std::string_view folder)
    {
        if (folder.empty())
            return 0;
        if (m_unlisted.size() >= 2 * m_count + 1024)
            listAll(); // mostly gone: released, and the rest listed
        if (m_unlisted.size() == m_unlisted.capacity())
            m_unlisted.reserve(std::max<std::size_t>(1024, m_unlisted.size() * 2));
        const std::uint32_t id = make(folder, Entry::kUnlisted);
        m_unlisted.push_back(id);
        return id;
    }

    void retain(std::uint32_t id) noexcept
    {
        if (id != 0)
            ++entryAt(id)->references;
    }

    void release(std::uint32_t id) noexcept
    {
        if (id == 0)
            return;
        Entry* entry = entryAt(id);
        if (--entry->references > 0)
            return;
        --m_count;
        if (!entry->listed()) {
            entry->size |= Entry::kGone;
            return;
        }
        if (id == m_last)
            m_last = 0;
        unplace(id, hashOf(entry->view()));
        --m_listed;
        free(entry);
    }

    std::string_view bytesOf(std::uint32_t id) const noexcept
    {
        return id == 0 ? std::string_view() : entryAt(id)->view();
    }

    Usage usage() const
    {
        return {m_count, m_poolBytes,
            m_slots.capacity() * sizeof(Slot) + m_unlisted.capacity() * sizeof(std::uint32_t) + m_longBytes};
    }

private:
    struct Slot
    {
        std::uint32_t id = 0; // 0: none
        std::uint32_t hash = 0;
    };

    static std::size_t pooled(std::size_t size) { return (size + 7) / 8 * 8; }
    std::size_t mask() const { return m_slots.size() - 1; }
    bool full(std::size_t listed) const { return listed * 4 > m_slots.size() * 3; }

    // A new entry, its block's handle its number. Throws std::bad_alloc with nothing changed.
    std::uint32_t make(std::string_view folder, std::uint32_t flags)
    {
        if (folder.size() > Entry::kLongest)
            throw std::bad_alloc();
        const bool isLong = folder.size() > Entry::kLongestInPlace;
        const std::size_t blockBytes = sizeof(Entry) + (isLong ? sizeof(char*) : folder.size());
        void* block = blockPool::allocate(blockBytes, blockPool::Region::Folders);
        auto* entry = static_cast<Entry*>(block);
        entry->references = 1;
        entry->size = static_cast<std::uint32_t>(folder.size()) | flags;
        if (isLong) {
            char* elsewhere = nullptr;
            try {
                elsewhere = new char[folder.size()];
            } catch (...) {
                blockPool::release(block, blockBytes);
                throw;
            }
            std::memcpy(elsewhere, folder.data(), folder.size());
            std::memcpy(entry + 1, &elsewhere, sizeof elsewhere);
            entry->size |= Entry::kLong;
            m_longBytes += folder.size();
        } else if (!folder.empty()) {
            std::memcpy(entry + 1, folder.data(), folder.size());
        }
        ++m_count;
        m_poolBytes += pooled(blockBytes);
        return blockPool::handleOf(block);
    }

    void free(Entry* entry) noexcept
    {
        const std::size_t blockBytes = entry->blockBytes();
        if (entry->size & Entry::kLong) {
            m_longBytes -= entry->length();
            delete[] entry->bytes();
        }
        m_poolBytes -= pooled(blockBytes);
        blockPool::release(entry, blockBytes);
    }

    // Puts the unlisted folders in the table, and releases those that went meanwhile. Throws std::bad_alloc with
    // nothing changed.
    void listAll()
    {
        std::size_t size = std::max<std::size_t>(m_slots.size(), 1024);
        while (m_count * 4 > size * 3)
            size *= 2;
        if (size != m_slots.size())
            grow(size);
        for (const std::uint32_t id : m_unlisted) {
            Entry* entry = entryAt(id);
            if (entry->size & Entry::kGone) {
                free(entry);
                continue;
            }
            entry->size &= ~Entry::kUnlisted;
            place({id, hashOf(entry->view())});
            ++m_listed;
        }
        m_unlisted.clear();
    }

    void place(Slot entry)
    {
        std::size_t slot = entry.hash & mask();
        while (m_slots[slot].id != 0)
            slot = (slot + 1) & mask();
        m_slots[slot] = entry;
    }

    void unplace(std::uint32_t id, std::uint32_t hash)
    {
        std::size_t slot = hash & mask();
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

    void grow(std::size_t size)
    {
        std::vector<Slot> slots(size);
        m_slots.swap(slots);
        for (const Slot& slot : slots) {
            if (slot.id != 0)
                place(slot);
        }
    }

    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_unlisted; // in the order they were made, each once
    std::uint32_t m_last = 0; // the folder looked up last
    std::size_t m_count = 0; // folders held
    std::size_t m_listed = 0; // in the table
    std::size_t m_poolBytes = 0;
    std::size_t m_longBytes = 0;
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
    // Eight bytes at a time: a byte of a word is zero, or '/', where the word (or the word with every byte xor '/')
    // has a zero byte.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const auto hasZeroByte = [](std::uint64_t word) { return ((word - kOnes) & ~word & kHighs) != 0; };
    const auto holdsEither = [&](std::uint64_t word) { return hasZeroByte(word) || hasZeroByte(word ^ (kOnes * '/')); };
    const std::size_t size = name.size();
    if (size < 8) {
        // Filled out with bytes that are neither.
        std::uint64_t word = kOnes;
        if (size > 0)
            std::memcpy(&word, name.data(), size);
        return !holdsEither(word);
    }
    std::uint64_t word;
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        std::memcpy(&word, name.data() + at, 8);
        if (holdsEither(word))
            return false;
    }
    // The last eight bytes, over those already seen where the size is no multiple of eight.
    std::memcpy(&word, name.data() + size - 8, 8);
    return !holdsEither(word);
}

std::uint32_t acquire(std::string_view folder)
{
    return folders().acquire(folder);
}

std::uint32_t adopt(std::string_view folder)
{
    return folders().adopt(folder);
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
