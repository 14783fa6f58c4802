// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <string_view>

namespace vellora {

// Room for bytes that are written before they are read: never filled first. Large room (a catalogue's text, read
// or about to be written) is mapped on its own in transparent huge pages, so that a first touch costs a fault for
// every 2 MiB rather than one for every 4 KiB: on a virtual machine such faults cost as much as the work done with
// the bytes. Smaller room comes from the heap, which hands out room it has touched before to a program that loads
// and saves again and again; glibc maps room of more than 32 MiB afresh every time, so from there on the mapping
// costs nothing that the heap would have saved.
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

    // The smallest room that is mapped, 32 MiB at first. A process that ends soon after its work (a command) has
    // no room in its heap touched before, and maps from 2 MiB (rounded up to a huge page; at least that).
    static void mapFrom(std::size_t bytes);

private:
    void release() noexcept;

    char* m_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_mapped = 0; // the length of the mapping, 0 for room from the heap
};

} // namespace vellora
