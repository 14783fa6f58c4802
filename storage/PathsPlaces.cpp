// SPDX-License-Identifier: GPL-3.0-or-later

#include "PathsPlaces.h"

#include "ContentHash.h"
#include "storage/CatalogueText.h"

#include <cstring>

namespace vellora::paths {

// Works out the text that stands for each sibling in the paths file and which siblings have a text
// no other shares. A text that passes the quick byte test is used in place; the others go through
// storedText. Equal texts are then found pair by pair in short lists, and by hash table in longer
// ones. The resulting views point into the tree or into nearest, so both must outlive them.
bool carriedAsItIs(std::string_view text)
{
    constexpr std::uint64_t kLimit = 0x0E0E0E0E0E0E0E0EULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    // Nonzero exactly when some byte of x is below 0x0E: 0x0D - 0x0E wraps to 0xFF and sets the
    // high bit, while 0x0E gives 0. Masking with ~x keeps bytes from 0x80 up from counting.
    const auto low = [](std::uint64_t x) { return (x - kLimit) & ~x & kHighs; };
    const std::size_t n = text.size();
    // A lone byte may be the 0x1A that a top-level line cannot hold alone.
    if (n <= 1 || text.front() == ' ' || text.front() == '\t')
        return n == 0;
    if (n < 8) {
        bool carried = true;
        for (const char c : text)
            carried = carried && static_cast<unsigned char>(c) > '\r';
        return carried;
    }
    std::uint64_t any = 0;
    std::uint64_t x;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        std::memcpy(&x, text.data() + i, sizeof x);
        any |= low(x);
    }
    // The last eight bytes overlap the loop's to cover the remainder: for 13 bytes the loop reads
    // 0 to 7 and this reads 5 to 12.
    std::memcpy(&x, text.data() + n - 8, sizeof x);
    return (any | low(x)) == 0;
}

// From eight bytes on, only the first and last eight and the length count, so long texts differing
// in the middle collide; equal hashes still need their texts compared.
std::uint64_t siblingHash(std::string_view text)
{
    const std::size_t n = text.size();
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (n >= 8) {
        std::memcpy(&head, text.data(), 8);
        std::memcpy(&tail, text.data() + n - 8, 8);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            head = head << 8 | static_cast<unsigned char>(text[i]);
    }
    const std::uint64_t mixed = (head * 0x9E3779B97F4A7C15ULL) ^ ((tail + n) * 0xC2B2AE3D27D4EB4FULL);
    return mixed ^ (mixed >> 29);
}

std::uint64_t placeHash(std::uint64_t above, std::string_view text)
{
    return combineHashes(above, contentHash(text));
}

void SiblingComparison::compare(const Catalogue& tree, const CatalogueNode* parent, std::size_t level,
    std::vector<char>& unique, std::vector<std::string_view>& texts, std::deque<std::string>& nearest)
{
    const std::size_t count = tree.childCount(parent);
    unique.assign(count, 1);
    texts.resize(count);
    nearest.clear();
    for (std::size_t row = 0; row < count; ++row) {
        const std::string_view text = (parent ? parent->child(row) : tree.topLevel(row))->text();
        if (carriedAsItIs(text)) {
            texts[row] = text;
            continue;
        }
        const std::string_view stored = storedText(text, static_cast<int>(level), m_scratch);
        // A result in the scratch string would be overwritten by the next row, so it is copied
        // into the deque, whose elements stay put as it grows.
        texts[row] = stored.data() == text.data() ? stored : std::string_view(nearest.emplace_back(stored));
    }
    if (count < 2)
        return;
    const auto markIfEqual = [&](std::size_t a, std::size_t b) {
        if (texts[a] == texts[b])
            unique[a] = unique[b] = 0;
    };
    if (count <= kPairwiseSiblings) {
        for (std::size_t a = 0; a < count; ++a)
            for (std::size_t b = a + 1; b < count; ++b)
                markIfEqual(a, b);
        return;
    }
    m_hashes.resize(count);
    for (std::size_t row = 0; row < count; ++row)
        m_hashes[row] = siblingHash(texts[row]);
    markDuplicates(texts, m_hashes, unique);
}

void SiblingComparison::markDuplicates(
    const std::vector<std::string_view>& texts, const std::vector<std::uint64_t>& hashes, std::vector<char>& unique)
{
    const std::size_t count = texts.size();
    std::size_t size = 16;
    // A power of two lets the mask wrap the slot, and at least half the slots stay empty, so each
    // probe ends: 100 rows get 256 slots.
    while (size < count * 2)
        size *= 2;
    m_table.assign(size, kEmpty);
    for (std::size_t row = 0; row < count; ++row) {
        const std::uint64_t hash = hashes[row];
        for (std::size_t slot = hash & (size - 1);; slot = (slot + 1) & (size - 1)) {
            const std::size_t other = m_table[slot];
            if (other == kEmpty) {
                m_table[slot] = row;
                break;
            }
            // Only the first row of equal texts is in the table; later ones meet it there and
            // clear both flags.
            if (hashes[other] == hash && texts[other] == texts[row]) {
                unique[other] = unique[row] = 0;
                break;
            }
        }
    }
}

} // namespace vellora::paths
