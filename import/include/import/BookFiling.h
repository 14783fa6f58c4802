// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recognition/BookTitle.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

class Catalogue;

// What the records of the collection indexes of one import came to.
struct IndexFilingCounts
{
    std::size_t added = 0; // records whose member was new, filed
    std::size_t alreadyThere = 0; // records whose member the catalogue held already, left as they were
    // Lines and members passed over, by why (BookTitle::Index, from TooFewFields on).
    static constexpr std::size_t Reasons = 6;
    std::array<std::size_t, Reasons> passedOver {};

    std::size_t passedOverCount(BookTitle::Index why) const { return passedOver[reasonSlot(why)]; }
    std::size_t passedOverTotal() const;
    bool any() const { return added + alreadyThere + passedOverTotal() != 0; }
    static std::size_t reasonSlot(BookTitle::Index why)
    {
        return static_cast<std::size_t>(why) - static_cast<std::size_t>(BookTitle::Index::TooFewFields);
    }
};

// Files the books of one import in a catalogue, each with InsertBook as it comes: a book of a file always; a
// record of a collection index only when its archive member is not in the catalogue yet, so that a newer index
// of the same collection adds what is new and leaves every book already there (its place, its texts, the
// reader's edits) alone; a line of an index passed over is only counted. The members already there are looked up
// in a set of their paths, built at the first record from the catalogue and grown with each record filed: a hash
// finds a path's slot, and the path itself, kept in one buffer, decides, so two paths of one hash are never taken
// for one book. Used on the catalogue's thread.
class BookFiling
{
public:
    explicit BookFiling(Catalogue& tree)
        : m_tree(tree)
    {
    }

    // Whether the book was filed in the catalogue.
    bool file(const BookTitle& book, std::string_view path);
    const IndexFilingCounts& index() const { return m_index; }

private:
    void collectMemberPaths();
    // Adds a path to the set; false when it was there already.
    bool remember(std::string_view path);

    struct Slot
    {
        std::uint64_t hash = 0;
        std::size_t offset = 0;
        std::size_t size = 0;
    };

    Catalogue& m_tree;
    IndexFilingCounts m_index;
    bool m_collected = false;
    // Open addressing, a hash of 0 for a free slot (a path whose hash is 0 is kept as 1); each slot names its path
    // in m_paths, where the paths stand one after another.
    std::vector<Slot> m_slots;
    std::string m_paths;
    std::size_t m_used = 0;
};

} // namespace vellora
