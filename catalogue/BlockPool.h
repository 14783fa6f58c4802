// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vellora {

// The memory of every catalogue: nodes, the blocks of their texts and paths, and their child lists. A catalogue
// holds up to millions of small blocks, and general allocation costs each of them a header and a size rounded to
// 16 bytes, which is as much again as many of them hold, and more time than building the tree.
//
// Blocks of up to kLargestPooled bytes are carved in multiples of 8 from shared slabs; a released block goes on the
// free list of its size and is handed out again first. Slabs are never returned to the system. Larger blocks come
// from operator new. A block is released with the size it was asked for.
//
// Blocks that are looked at together more than with their neighbours (the top level's nodes, which every
// insertion searches; the books' folders, which every path set compares) can be asked for from a region of their
// own, so that they lie together in memory and stay in the cache; such a block is released like any other.
//
// No lock is taken: every catalogue is changed (its nodes made, changed and released) on one thread at a time,
// the same one for all of them. Reading needs nothing.
namespace blockPool {

inline constexpr std::size_t kLargestPooled = 512;

enum class Region : std::uint8_t
{
    General,
    Together,
    Folders,
};

// Throws std::bad_alloc.
void* allocate(std::size_t size, Region region = Region::General);
void release(void* block, std::size_t size) noexcept;

// A pooled block (one of at most kLargestPooled bytes) named in 32 bits, for the links that every node carries:
// 0 names no block. A handle is the number of the block's slab and the block's offset in it, in 8-byte steps; slabs
// are 2 MiB and aligned to that, and each begins with its number. The pool then holds at most 32 GiB, which is far
// beyond any catalogue.
inline constexpr std::size_t kSlabBytes = 2 * 1024 * 1024;
inline constexpr unsigned kOffsetBits = 18; // 2 MiB / 8
inline constexpr std::size_t kMaxSlabs = std::size_t {1} << (32 - kOffsetBits);
static_assert(kSlabBytes >> 3 == std::size_t {1} << kOffsetBits);

// The slabs by number: each written once, before any block of it exists, and never moved, so that a reader needs
// no lock.
extern char* g_slabs[kMaxSlabs];

inline std::uint32_t handleOf(const void* block) noexcept
{
    if (!block)
        return 0;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t slab = address & ~(std::uintptr_t {kSlabBytes} - 1);
    std::uint32_t number;
    std::memcpy(&number, reinterpret_cast<const void*>(slab), sizeof number);
    return number << kOffsetBits | static_cast<std::uint32_t>((address - slab) >> 3);
}

inline void* blockAt(std::uint32_t handle) noexcept
{
    if (handle == 0)
        return nullptr;
    return g_slabs[handle >> kOffsetBits] + (std::size_t {handle & ((1u << kOffsetBits) - 1)} << 3);
}

// What the pool holds, for the memory figures: slab bytes taken from the system, the bytes of blocks handed out
// (sizes rounded up to their multiple of 8), and the bytes of released blocks that wait on free lists.
struct Usage
{
    std::size_t slabBytes = 0;
    std::size_t liveBytes = 0;
    std::size_t freeListBytes = 0;
};
Usage usage();

} // namespace blockPool

} // namespace vellora
