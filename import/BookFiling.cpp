// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/BookFiling.h"

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueNode.h"
#include "catalogue/InsertBook.h"
#include "formats/MemberPath.h"

#include <functional>
#include <limits>
#include <numeric>

namespace vellora {

std::size_t IndexFilingCounts::passedOverTotal() const
{
    return std::accumulate(passedOver.begin(), passedOver.end(), std::size_t {0});
}

std::pair<std::size_t, bool> TextSet::insert(std::string_view text)
{
    // Kept at most three quarters full, where linear probing still finds a string in a probe or two.
    if ((m_ends.size() + 1) * 4 > m_slots.size() * 3)
        grow();
    std::uint64_t hash = std::hash<std::string_view> {}(text);
    if (hash == 0)
        hash = 1;
    const std::size_t mask = m_slots.size() - 1;
    // The low bits pick the slot; libstdc++'s string hash mixes every byte into all of them.
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = m_slots[at];
        if (slot.hash == 0) {
            m_texts.append(text);
            m_ends.push_back(m_texts.size());
            slot = {hash, m_ends.size() - 1};
            return {slot.number, true};
        }
        if (slot.hash == hash && this->text(slot.number) == text)
            return {slot.number, false};
    }
}

std::string_view TextSet::text(std::size_t number) const
{
    const std::size_t begin = number == 0 ? 0 : m_ends[number - 1];
    return std::string_view(m_texts).substr(begin, m_ends[number] - begin);
}

void TextSet::grow()
{
    std::vector<Slot> old(m_slots.empty() ? 8 : m_slots.size() * 2);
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

bool MemberSet::insert(std::string_view archive, std::string_view member)
{
    // The records of an index come an archive at a time: most find their archive without a lookup.
    if (m_members.empty() || m_archives.text(m_last) != archive) {
        const auto [number, added] = m_archives.insert(archive);
        if (added)
            m_members.emplace_back();
        m_last = number;
    }
    if (!m_members[m_last].insert(member).second)
        return false;
    ++m_count;
    return true;
}

bool BookFiling::file(const BookTitle& book, std::string_view path)
{
    switch (book.index) {
    case BookTitle::Index::None:
        InsertBook(m_tree, book.author, book.series, book.title, path);
        // Once the set is made, it follows every member the catalogue gains, a record's or not.
        if (m_collected && isMemberPath(path))
            remember(path);
        return true;
    case BookTitle::Index::Record:
        collectMembers(std::numeric_limits<std::size_t>::max());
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

bool BookFiling::prepare(const BookTitle& book, std::size_t nodes)
{
    return book.index != BookTitle::Index::Record || collectMembers(nodes);
}

bool BookFiling::collectMembers(std::size_t nodes)
{
    if (m_collected)
        return true;
    if (m_walk.empty() || m_tree.nodeCount() != m_walkNodes) {
        // Not begun, or the catalogue changed under it: the nodes on its path may be gone.
        m_members = MemberSet();
        m_walk.assign(1, {nullptr, 0});
        m_walkNodes = m_tree.nodeCount();
    }
    for (; nodes > 0 && !m_walk.empty(); --nodes) {
        auto& [parent, next] = m_walk.back();
        if (next == m_tree.childCount(parent)) {
            m_walk.pop_back();
            continue;
        }
        const CatalogueNode* node = m_tree.child(parent, next++);
        // Only the books inside archives: a record's path always names a member. Its zero byte is always in the
        // path's folder (PathFolders.h).
        if (node->hasPath() && isMemberPath(node->path().folder()))
            remember(node->path().str());
        if (node->hasChildren())
            m_walk.emplace_back(node, 0);
    }
    m_collected = m_walk.empty();
    return m_collected;
}

bool BookFiling::remember(std::string_view path)
{
    const MemberPathParts parts = splitMemberPath(path);
    return m_members.insert(parts.archive, parts.member);
}

} // namespace vellora
