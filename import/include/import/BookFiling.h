// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recognition/BookTitle.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellora {

class Catalogue;
class CatalogueNode;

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

// A set of byte strings, each numbered in the order it came. A hash finds a string's slot (open addressing), and
// the string itself, kept in one buffer with the others, decides, so two strings of one hash are never taken for
// one.
class TextSet
{
public:
    // The number of text in the set, and whether it was added now.
    std::pair<std::size_t, bool> insert(std::string_view text);
    std::string_view text(std::size_t number) const;
    std::size_t size() const { return m_ends.size(); }

private:
    struct Slot
    {
        std::uint64_t hash = 0; // 0: a free slot (a text whose hash is 0 is kept as 1)
        std::size_t number = 0;
    };
    void grow();

    std::vector<Slot> m_slots;
    // Text i is m_texts[m_ends[i - 1], m_ends[i]).
    std::vector<std::size_t> m_ends;
    std::string m_texts;
};

// The archive members a catalogue holds, a set of member names for each archive. The records of an index come an
// archive at a time, so the set they are looked up in is that of one archive, small enough to stay in the
// processor's caches, and it grows a little at a time; a member's name is short beside its archive's path, which
// is kept once.
class MemberSet
{
public:
    // false when the archive's member was there already.
    bool insert(std::string_view archive, std::string_view member);
    std::size_t size() const { return m_count; }

private:
    TextSet m_archives;
    std::vector<TextSet> m_members; // by the archive's number
    std::size_t m_last = 0; // the archive of the last insert, while m_members is not empty
    std::size_t m_count = 0;
};

// Files the books of one import in a catalogue, each with InsertBook as it comes: a book of a file always; a
// record of a collection index only when its archive member is not in the catalogue yet, so that a newer index
// of the same collection adds what is new and leaves every book already there (its place, its texts, the
// reader's edits) alone; a line of an index passed over is only counted. The members already there are collected
// from the catalogue before the first record is filed, and the set grows with each record filed. Used on the
// catalogue's thread.
class BookFiling
{
public:
    explicit BookFiling(Catalogue& tree)
        : m_tree(tree)
    {
    }

    // Whether the book was filed in the catalogue. The first record of an index collects the catalogue's members
    // at once where prepare has not collected them yet.
    bool file(const BookTitle& book, std::string_view path);
    // For a caller that must never stop for long (the window's GUI thread): true when book can be filed at once;
    // false for a record while the catalogue's members are still being collected, after up to nodes more nodes
    // of the catalogue have been walked for them. The catalogue may change only by file() in between; a change
    // of its count of nodes starts the walk afresh.
    bool prepare(const BookTitle& book, std::size_t nodes);
    const IndexFilingCounts& index() const { return m_index; }

private:
    // Walks up to nodes more nodes of the catalogue; true once every node has been walked.
    bool collectMembers(std::size_t nodes);
    bool remember(std::string_view path);

    Catalogue& m_tree;
    IndexFilingCounts m_index;
    MemberSet m_members;
    bool m_collected = false;
    // The walk under way: the (parent, next child row) pairs of the path to the next node, the top level's parent
    // none; empty before the walk starts. The count of nodes it started with.
    std::vector<std::pair<const CatalogueNode*, std::size_t>> m_walk;
    std::size_t m_walkNodes = 0;
};

} // namespace vellora
