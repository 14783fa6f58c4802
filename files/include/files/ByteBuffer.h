// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <string_view>

namespace vellora {

// Room for bytes that are written before they are read: never filled first. Large room (a catalogue's text, read
// or about to be written) is mapped on its own in transparent huge pages, so that a first touch costs a fault for
// every 2 MiB rather than one for every 4 KiB: on a virtual machine such faults cost as much as the work done with
// the bytes. Small room comes from the heap.
class ByteBuffer
{
public:
    ByteBuffer() = default;
    // Throws std::bad_alloc.
    explicit ByteBuffer(std::size_t capacity);
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    char* data() const { return m_data; }
    std::size_t capacity() const { return m_capacity; }

private:
    void release() noexcept;

    char* m_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_mapped = 0; // the length of the mapping, 0 for room from the heap
};

} // namespace vellora
