// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/BookFiling.h"

#include "catalogue/Catalogue.h"
#include "catalogue/InsertBook.h"
#include "formats/MemberPath.h"

#include <functional>
#include <numeric>

namespace vellora {

std::size_t IndexFilingCounts::passedOverTotal() const
{
    return std::accumulate(passedOver.begin(), passedOver.end(), std::size_t {0});
}

bool BookFiling::file(const BookTitle& book, std::string_view path)
{
    switch (book.index) {
    case BookTitle::Index::None:
        InsertBook(m_tree, book.author, book.series, book.title, path);
        return true;
    case BookTitle::Index::Record:
        if (!m_collected)
            collectMemberPaths();
        if (!remember(path)) {
            ++m_index.alreadyThere;
            return false;
        }
        InsertBook(m_tree, book.author, book.series, book.title, path);
        ++m_index.added;
        return true;
    default:
        ++m_index.passedOver[IndexFilingCounts::reasonSlot(book.index)];
        return false;
    }
}

void BookFiling::collectMemberPaths()
{
    m_collected = true;
    m_slots.assign(1024, Slot {});
    // Only the books inside archives: a record's path always names a member.
    m_tree.forEachDepthFirst([this](const CatalogueNode& node, int) {
        // The zero byte of a member's path is always in its folder (PathFolders.h).
        if (node.hasPath() && isMemberPath(node.path().folder()))
            remember(node.path().str());
    });
}

bool BookFiling::remember(std::string_view path)
{
    if ((m_used + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.hash == 0)
                continue;
            std::size_t at = slot.hash & mask;
            while (m_slots[at].hash != 0)
                at = (at + 1) & mask;
            m_slots[at] = slot;
        }
    }
    std::uint64_t hash = std::hash<std::string_view> {}(path);
    if (hash == 0)
        hash = 1;
    const std::size_t mask = m_slots.size() - 1;
    // The low bits pick the slot; libstdc++'s string hash mixes every byte into all of them.
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = m_slots[at];
        if (slot.hash == 0) {
            slot = {hash, m_paths.size(), path.size()};
            m_paths.append(path);
            ++m_used;
            return true;
        }
        if (slot.hash == hash && std::string_view(m_paths).substr(slot.offset, slot.size) == path)
            return false;
    }
}

} // namespace vellora
