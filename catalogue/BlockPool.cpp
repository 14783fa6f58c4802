// SPDX-License-Identifier: GPL-3.0-or-later

#include "BlockPool.h"

#include "AddressSanitizer.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace vellora::blockPool {

char* g_slabs[kMaxSlabs];

namespace {

// Each slab begins with its own number and its region; no block starts there, so handle 0 names none.
struct SlabHeader
{
    std::uint32_t number;
    Region region;
};
constexpr std::size_t kSlabHeaderBytes = 8;
static_assert(sizeof(SlabHeader) <= kSlabHeaderBytes);

// Under AddressSanitizer the pool stays on, so that the allocator that ships is the one checked: every byte of a
// slab that is not a live block is poisoned (room not handed out yet, released blocks, and a red zone after each
// block), and the slabs are roots for the leak checker, since live nodes in them own larger blocks.
class Pool
{
public:
    void* allocate(std::size_t size, Region region)
    {
        if (size > kLargestPooled)
            return ::operator new(size);
        const std::size_t sizeClass = classOf(size);
        const std::size_t bytes = (sizeClass + 1) * kGrain;
        Carving& carving = m_regions[static_cast<std::size_t>(region)];
        if (FreeBlock* block = carving.free[sizeClass]) {
            unpoison(block, bytes);
            carving.free[sizeClass] = block->next;
#if defined(__GNUC__)
            // The next block of this size is asked for soon, and reading its link would otherwise wait on memory.
            __builtin_prefetch(block->next);
#endif
            m_usage.freeListBytes -= bytes;
            m_usage.liveBytes += bytes;
            return block;
        }
        const std::size_t stride = bytes + kRedZone;
        if (carving.slabEnd - carving.next < static_cast<std::ptrdiff_t>(stride)) {
            // What is left of the slab is too small for this size; it stays unused.
            if (m_slabCount == kMaxSlabs)
                throw std::bad_alloc();
            char* slab = static_cast<char*>(mapSlab());
            unpoison(slab, kSlabHeaderBytes);
            new (slab) SlabHeader {static_cast<std::uint32_t>(m_slabCount), region};
            g_slabs[m_slabCount++] = slab;
            carving.next = slab + kSlabHeaderBytes;
            carving.slabEnd = slab + kSlabBytes;
            m_usage.slabBytes += kSlabBytes;
        }
        void* block = carving.next;
        carving.next += stride;
        unpoison(block, bytes);
        m_usage.liveBytes += bytes;
        return block;
    }

    void release(void* block, std::size_t size) noexcept
    {
        if (size > kLargestPooled) {
            ::operator delete(block);
            return;
        }
        const std::size_t sizeClass = classOf(size);
        const std::size_t bytes = (sizeClass + 1) * kGrain;
        // Back to the region of its slab, so that the region's blocks stay together.
        const auto slab = reinterpret_cast<std::uintptr_t>(block) & ~(std::uintptr_t {kSlabBytes} - 1);
        Carving& carving = m_regions[static_cast<std::size_t>(reinterpret_cast<const SlabHeader*>(slab)->region)];
        auto* freed = static_cast<FreeBlock*>(block);
        freed->next = carving.free[sizeClass];
        carving.free[sizeClass] = freed;
        poison(block, bytes);
        m_usage.liveBytes -= bytes;
        m_usage.freeListBytes += bytes;
    }

    Usage usage() const
    {
        return m_usage;
    }

private:
    struct FreeBlock
    {
        FreeBlock* next;
    };
    static constexpr std::size_t kGrain = 8;
    static constexpr std::size_t kClasses = kLargestPooled / kGrain;
#if defined(VELLORA_ADDRESS_SANITIZER)
    // Catches a write past one block into the next, which would otherwise land in live memory.
    static constexpr std::size_t kRedZone = 16;
#else
    static constexpr std::size_t kRedZone = 0;
#endif
    static std::size_t classOf(std::size_t size)
    {
        return size == 0 ? 0 : (size - 1) / kGrain;
    }

    static void poison([[maybe_unused]] void* bytes, [[maybe_unused]] std::size_t size)
    {
#if defined(VELLORA_ADDRESS_SANITIZER)
        ASAN_POISON_MEMORY_REGION(bytes, size);
#endif
    }
    static void unpoison([[maybe_unused]] void* bytes, [[maybe_unused]] std::size_t size)
    {
#if defined(VELLORA_ADDRESS_SANITIZER)
        ASAN_UNPOISON_MEMORY_REGION(bytes, size);
#endif
    }

    // One transparent huge page: a million nodes then cost a few dozen page faults, not tens of thousands,
    // which otherwise take as long as building the nodes.
    static void* mapSlab()
    {
        // Twice the size, then trimmed, so that the slab starts on a huge page boundary.
        void* mapped = ::mmap(nullptr, 2 * kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + kSlabBytes - 1) & ~(kSlabBytes - 1);
        if (aligned > start)
            ::munmap(mapped, aligned - start);
        if (const std::uintptr_t tail = start + 2 * kSlabBytes - (aligned + kSlabBytes))
            ::munmap(reinterpret_cast<void*>(aligned + kSlabBytes), tail);
        void* slab = reinterpret_cast<void*>(aligned);
        ::madvise(slab, kSlabBytes, MADV_HUGEPAGE);
        poison(slab, kSlabBytes);
#if defined(VELLORA_ADDRESS_SANITIZER)
        __lsan_register_root_region(slab, kSlabBytes);
#endif
        return slab;
    }

    // Where a region carves its next block, and its released blocks by size.
    struct Carving
    {
        char* next = nullptr;
        char* slabEnd = nullptr;
        FreeBlock* free[kClasses] = {};
    };
    Carving m_regions[3];
    std::size_t m_slabCount = 0;
    Usage m_usage;
};

// Constant-initialized and without a destructor of its own, so that it is there before any static catalogue is
// made and after the last one is gone.
constinit Pool g_pool;

Pool& pool()
{
    return g_pool;
}

} // namespace

void* allocate(std::size_t size, Region region)
{
    return pool().allocate(size, region);
}

void release(void* block, std::size_t size) noexcept
{
    if (block)
        pool().release(block, size);
}

Usage usage()
{
    return pool().usage();
}

} // namespace vellora::blockPool
