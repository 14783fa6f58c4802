// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

using vellora::ByteBuffer;

constexpr std::size_t kLarge = 5 * 1024 * 1024;

// Every byte of room, from the heap or mapped, is there to be written and read back, and stays with a move.
TEST(ByteBuffer, HoldsWhatIsWrittenAcrossItsWholeRoomAndAMove)
{
    for (const std::size_t mappedFrom : {std::size_t {2} << 20, SIZE_MAX, std::size_t {32} << 20}) {
        ByteBuffer::mapFrom(mappedFrom);
        for (const std::size_t size : {std::size_t {1}, std::size_t {4096}, kLarge, kLarge * 3 + 17}) {
            ByteBuffer buffer(size);
            ASSERT_EQ(buffer.capacity(), size);
            std::memset(buffer.data(), 'v', size);
            buffer.data()[size - 1] = 'e';
            ByteBuffer moved(std::move(buffer));
            EXPECT_EQ(buffer.data(), nullptr);
            EXPECT_EQ(buffer.capacity(), 0u);
            ByteBuffer assigned(64);
            assigned = std::move(moved);
            EXPECT_EQ(moved.data(), nullptr);
            ASSERT_EQ(assigned.capacity(), size);
            EXPECT_EQ(assigned.data()[size - 1], 'e');
            if (size > 1) {
                EXPECT_EQ(assigned.data()[0], 'v');
            }
        }
    }
}

} // namespace
