// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/NodeSearch.h"

#include "CaseFold.h"
#include "catalogue/Catalogue.h"
#include "text/Cp1251.h"

#include <optional>

namespace vellora {

// Finds nodes by their text: a needle is folded once, and findNode walks the tree depth-first,
// testing each node's text against it. Typed UTF-8 has to convert exactly to CP1251; otherwise the
// needle stays empty, and an empty one matches nothing. foundIn and begins skip in a text the same
// ignored bytes that fromCp1251 drops from the needle, so both sides compare alike. nextDepthFirst
// and previousDepthFirst undo each other's steps, so a search can wrap at either end of the tree.
NodeNeedle NodeNeedle::fromUtf8(std::string_view typed)
{
    const std::optional<std::string> encoded = utf8ToCp1251Exactly(typed);
    return encoded ? fromCp1251(*encoded) : NodeNeedle();
}

NodeNeedle NodeNeedle::fromCp1251(std::string_view text)
{
    NodeNeedle needle;
    for (int b = 0; b < 256; ++b)
        needle.m_fold[b] = foldByte(static_cast<unsigned char>(b));
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Text made only of ignored bytes leaves the needle empty, so it finds nothing rather than
        // everything.
        if (!isIgnoredByte(b))
            needle.m_folded.push_back(static_cast<char>(needle.m_fold[b]));
    }
    return needle;
}

bool NodeNeedle::foundIn(std::string_view text) const
{
    const std::size_t length = m_folded.size();
    // Dropped bytes only shorten a text, so one shorter than the needle cannot hold it.
    if (length == 0 || text.size() < length)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto* needle = reinterpret_cast<const unsigned char*>(m_folded.data());
    const std::size_t size = text.size();
    const unsigned char first = needle[0];
    for (std::size_t i = 0; i + length <= size; ++i) {
        if (m_fold[bytes[i]] != first)
            continue;
        // j passes over every byte but matched counts only compared ones. With * for an ignored
        // byte, "ab" is found in "xa*b": i = 1 matches a, * is skipped, b makes matched 2. After a
        // mismatch the search resumes at i + 1, not j, since matches may overlap: "aab" in "aaab"
        // fails at 0 and succeeds at 1.
        std::size_t matched = 1;
        std::size_t j = i + 1;
        while (matched < length) {
            // The text ran out before the needle did: every later start has still fewer bytes to match.
            if (j == size)
                return false;
            const unsigned char b = bytes[j++];
            if (isIgnoredByte(b))
                continue;
            if (m_fold[b] != needle[matched])
                break;
            ++matched;
        }
        if (matched == length)
            return true;
    }
    return false;
}

bool NodeNeedle::begins(std::string_view text) const
{
    if (m_folded.empty())
        return false;
    std::size_t matched = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (isIgnoredByte(b))
            continue;
        // The index stays in range because the loop returns as soon as matched reaches the
        // needle's length.
        if (m_fold[b] != static_cast<unsigned char>(m_folded[matched]))
            return false;
        if (++matched == m_folded.size())
            return true;
    }
    return false;
}

const CatalogueNode* nextDepthFirst(const CatalogueNode* node)
{
    if (node->hasChildren())
        return node->firstChild();
    // Starts with node itself, then climbs until an ancestor has a next sibling; none is left
    // after the tree's last node.
    for (const CatalogueNode* n = node; n; n = n->parent()) {
        if (const CatalogueNode* sibling = n->nextSibling())
            return sibling;
    }
    return nullptr;
}

namespace {

const CatalogueNode* deepestLast(const CatalogueNode* node)
{
    while (node->hasChildren())
        node = node->child(node->childCount() - 1);
    return node;
}

} // namespace

const CatalogueNode* previousDepthFirst(const Catalogue& tree, const CatalogueNode* node)
{
    const CatalogueNode* parent = node->parent();
    // A first child is preceded by its parent, which is null for the first top-level node and so
    // ends the walk.
    if (node->row() > 0)
        return deepestLast(tree.child(parent, static_cast<std::size_t>(node->row() - 1)));
    return parent;
}

const CatalogueNode* lastDepthFirst(const Catalogue& tree)
{
    return tree.isEmpty() ? nullptr : deepestLast(tree.topLevel(tree.topLevelCount() - 1));
}

SearchHit findNode(const Catalogue& tree, const CatalogueNode* start, const NodeNeedle& needle,
    SearchDirection direction, SearchStart from)
{
    if (!needle.canMatch() || tree.isEmpty())
        return {};
    const bool forward = direction == SearchDirection::Forward;
    const auto step = [&](const CatalogueNode* n) { return forward ? nextDepthFirst(n) : previousDepthFirst(tree, n); };
    const CatalogueNode* const end = forward ? tree.firstTopLevel() : lastDepthFirst(tree);
    const auto hit = [](const CatalogueNode* n, bool wrapped) {
        return SearchHit {const_cast<CatalogueNode*>(n), wrapped};
    };

    if (!start) {
        for (const CatalogueNode* n = end; n; n = step(n)) {
            if (needle.foundIn(n->text()))
                return hit(n, false);
        }
        return {};
    }
    bool wrapped = false;
    const CatalogueNode* n = from == SearchStart::AtNode ? start : step(start);
    // Unless there is a hit, the loop ends only on meeting start again, so start must belong to
    // tree. From B among A, B, C going forward, AtNode tests B, C, A; otherwise the order is C, A,
    // B.
    for (;;) {
        if (!n) {
            n = end;
            wrapped = true;
        }
        // Round once: the start itself is looked at first when it is a candidate, last when it is not.
        if (wrapped && n == start && from == SearchStart::AtNode)
            return {};
        if (needle.foundIn(n->text()))
            return hit(n, wrapped);
        if (wrapped && n == start)
            return {};
        n = step(n);
    }
}

} // namespace vellora
