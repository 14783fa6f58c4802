// SPDX-License-Identifier: GPL-3.0-or-later

#include "ContentHash.h"

#include <cstring>

namespace vellora {

namespace {

// Hashes bytes in stages: whole 32-byte stripes feed four separate lanes, which are merged into
// one value, then the remaining bytes are folded in and the bits are mixed a last time. The
// arithmetic relies on unsigned 64-bit wraparound, and a change to a constant, rotation count or
// step order changes the hashes produced.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

std::uint64_t rotateLeft(std::uint64_t value, int bits)
{
    // bits must lie in 1 to 63: with 0 the right shift would be by 64, which is undefined.
    return (value << bits) | (value >> (64 - bits));
}

// Little-endian whatever the machine, so that a file hashed on one machine checks on another.
std::uint64_t read64(const unsigned char* p)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

std::uint32_t read32(const unsigned char* p)
{
    // Each byte is widened before its shift, since a promoted int would overflow at p[3] << 24
    // from 0x80 up.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
        | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t round(std::uint64_t accumulator, std::uint64_t input)
{
    return rotateLeft(accumulator + input * kPrime2, 31) * kPrime1;
}

std::uint64_t mergeRound(std::uint64_t accumulator, std::uint64_t lane)
{
    return (accumulator ^ round(0, lane)) * kPrime1 + kPrime4;
}

std::uint64_t avalanche(std::uint64_t hash)
{
    // Each step can be undone (the multipliers are odd), so two different values never become
    // equal here.
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

} // namespace

std::uint64_t contentHash(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    std::uint64_t hash;
    if (bytes.size() >= 32) {
        std::uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
        for (; end - p >= 32; p += 32) {
            lanes[0] = round(lanes[0], read64(p));
            lanes[1] = round(lanes[1], read64(p + 8));
            lanes[2] = round(lanes[2], read64(p + 16));
            lanes[3] = round(lanes[3], read64(p + 24));
        }
        hash = rotateLeft(lanes[0], 1) + rotateLeft(lanes[1], 7) + rotateLeft(lanes[2], 12) + rotateLeft(lanes[3], 18);
        for (const std::uint64_t lane : lanes)
            hash = mergeRound(hash, lane);
    } else {
        hash = kPrime5;
    }
    // The whole length counts, not just the tail. For 45 bytes, one stripe leaves 13, taken below
    // as 8, 4 and 1.
    hash += bytes.size();
    for (; end - p >= 8; p += 8)
        hash = rotateLeft(hash ^ round(0, read64(p)), 27) * kPrime1 + kPrime4;
    if (end - p >= 4) {
        hash = rotateLeft(hash ^ (read32(p) * kPrime1), 23) * kPrime2 + kPrime3;
        p += 4;
    }
    for (; p < end; ++p)
        hash = rotateLeft(hash ^ (*p * kPrime5), 11) * kPrime1;
    return avalanche(hash);
}

std::uint64_t combineHashes(std::uint64_t first, std::uint64_t second)
{
    // Only first is multiplied and rotated, so swapping the arguments generally gives another
    // result.
    return avalanche(rotateLeft(first * kPrime1, 31) ^ (second + kPrime4));
}

} // namespace vellora
