// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/ByteBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace vellora {

namespace {

// Owns one block of raw memory, from new[] when small and from mmap on huge page boundaries when
// large. m_mapped tells the two apart: zero means the heap, anything else is the length to unmap.
// The bytes start uninitialised on the heap, so callers cannot count on zeros.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

std::atomic<std::size_t> g_mappedFrom {16 * kHugePage};

} // namespace

// Affects only buffers made later, as each one remembers how it was obtained. The lower bound also
// keeps a capacity of 0 off the mmap path, where m_mapped would be 0 and release would take the
// block for a heap one.
void ByteBuffer::mapFrom(std::size_t bytes)
{
    g_mappedFrom.store(std::max(bytes, kHugePage), std::memory_order_relaxed);
}

ByteBuffer::ByteBuffer(std::size_t capacity)
    : m_capacity(capacity)
{
    if (capacity < g_mappedFrom.load(std::memory_order_relaxed)) {
        m_data = new char[capacity];
        return;
    }
    // Rounds up to whole huge pages: 33 MiB becomes 34 MiB.
    const std::size_t rounded = (capacity + kHugePage - 1) & ~(kHugePage - 1);
    // A huge page more than needed, then trimmed, so that the room starts on a huge page boundary.
    void* mapped = ::mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // With 34 MiB wanted, 36 MiB are mapped. If they start at 101 MiB, aligned is 102 MiB, and 1
    // MiB is cut off at each end.
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (const std::uintptr_t tail = start + rounded + kHugePage - (aligned + rounded))
        ::munmap(reinterpret_cast<void*>(aligned + rounded), tail);
    m_data = reinterpret_cast<char*>(aligned);
    m_mapped = rounded;
    ::madvise(m_data, m_mapped, MADV_HUGEPAGE); // only a hint: without it the room is the same
}

ByteBuffer::~ByteBuffer()
{
    release();
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_capacity(std::exchange(other.m_capacity, 0))
    , m_mapped(std::exchange(other.m_mapped, 0))
{
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    if (this != &other) {
        // The old block goes first, since its pointer is about to be overwritten; the self-check
        // above keeps a buffer from freeing what it would then take.
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_mapped = std::exchange(other.m_mapped, 0);
    }
    return *this;
}

void ByteBuffer::release() noexcept
{
    if (m_mapped)
        ::munmap(m_data, m_mapped);
    else
        delete[] m_data;
    m_data = nullptr;
    m_capacity = 0;
    m_mapped = 0;
}

} // namespace vellora
