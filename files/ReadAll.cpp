// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/ReadAll.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

// A string's room: what it grows by is filled first.
struct StringRoom
{
    std::string& text;

    std::size_t size() const { return text.size(); }
    char* data() { return text.data(); }
    void resize(std::size_t size, std::size_t) { text.resize(size); }
    void clear() { text.clear(); }
};

// Room that is never filled first: a larger one takes the bytes read so far.
struct BufferRoom
{
    ReadBytes& bytes;

    std::size_t size() const { return bytes.room.capacity(); }
    char* data() { return bytes.room.data(); }
    void resize(std::size_t size, std::size_t filled)
    {
        if (size <= bytes.room.capacity())
            return;
        ByteBuffer larger(size);
        if (filled > 0)
            std::memcpy(larger.data(), bytes.room.data(), filled);
        bytes.room = std::move(larger);
    }
    void clear()
    {
        bytes.room = ByteBuffer();
        bytes.size = 0;
    }
};

template<typename Room> bool readInto(int fd, Room room, std::size_t& filled, std::size_t limit)
{
    struct stat info = {};
    std::size_t capacity = 64 * 1024;
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        capacity = static_cast<std::size_t>(info.st_size) + 1; // + 1: the read that meets the end needs room
    if (limit < SIZE_MAX)
        capacity = std::min(capacity, limit + 1); // room for the byte that tells of more than the limit
    filled = 0;
    room.resize(capacity, filled);
    for (;;) {
        if (filled > limit) {
            room.clear();
            filled = 0;
            errno = EFBIG;
            return false;
        }
        if (filled == room.size())
            room.resize(limit < SIZE_MAX ? std::min(room.size() * 2, limit + 1) : room.size() * 2, filled);
        const ssize_t got = ::read(fd, room.data() + filled, room.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

bool readAll(int fd, std::string& contents, std::size_t limit)
{
    std::size_t filled = 0;
    if (!readInto(fd, StringRoom {contents}, filled, limit))
        return false;
    contents.resize(filled);
    return true;
}

bool readAll(int fd, ReadBytes& contents, std::size_t limit)
{
    contents.size = 0;
    std::size_t filled = 0;
    const bool read = readInto(fd, BufferRoom {contents}, filled, limit);
    contents.size = filled;
    return read;
}

} // namespace vellora
