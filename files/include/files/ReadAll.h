// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "files/ByteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellora {

// Reads fd from its offset to its end into contents, however many calls that takes, going on after a signal
// (EINTR); the room is made for the file's size at once, but never for more than limit bytes and one. False with
// errno set on failure: EFBIG, with contents emptied, when there are more than limit bytes. Throws
// std::bad_alloc when the room cannot be had.
bool readAll(int fd, std::string& contents, std::size_t limit = SIZE_MAX);

// The same into room that is never filled before the read fills it: for large files, read once.
struct ReadBytes
{
    ByteBuffer room;
    std::size_t size = 0;

    std::string_view view() const { return {room.data(), size}; }
};
bool readAll(int fd, ReadBytes& contents, std::size_t limit = SIZE_MAX);

} // namespace vellora
