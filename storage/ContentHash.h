// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <string_view>

namespace vellora {

// XXH64 (seed 0) of bytes: a fast 64-bit hash, never a secret. The files beside the catalogue name the bytes they
// belong to by it and check their own bytes with it, so it is part of their formats and must never change.
std::uint64_t contentHash(std::string_view bytes);

// One hash out of two, order kept: the hash of a node's place from its parent's and its text's.
std::uint64_t combineHashes(std::uint64_t first, std::uint64_t second);

} // namespace vellora
