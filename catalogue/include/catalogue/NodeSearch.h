// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vellora {

class Catalogue;
class CatalogueNode;

// A text to look for inside node texts, letter case ignored with the catalogue's own fold (see the matching of
// authors and titles): the fold is applied to 1251 bytes, so a typed text is encoded first.
class NodeNeedle
{
public:
    // Matches nothing.
    NodeNeedle() = default;
    // From what a person typed. A character the code page lacks cannot occur in any node text, so such a
    // needle matches nothing rather than standing a "?" in for it.
    static NodeNeedle fromUtf8(std::string_view typed);
    static NodeNeedle fromCp1251(std::string_view text);

    // False for an empty needle and for one that cannot occur.
    bool canMatch() const { return !m_folded.empty(); }
    bool foundIn(std::string_view text) const;
    // Whether text begins with the needle.
    bool begins(std::string_view text) const;

private:
    // Folded, with the bytes that carry no weight dropped.
    std::string m_folded;
    std::array<unsigned char, 256> m_fold {};
};

enum class SearchDirection
{
    Forward,
    Backward
};

// Whether the node the search starts from is a candidate itself: it is while a person types (the node shown
// may still match the longer text), and it is not when they ask for the next one.
enum class SearchStart
{
    AtNode,
    AfterNode
};

struct SearchHit
{
    CatalogueNode* node = nullptr; // none matched
    // The search ran past the last node (or, backwards, the first) and went on from the other end.
    bool wrapped = false;
};

// The next node in depth-first order (a node, then its children's subtrees) from start whose text holds
// needle, going round the ends once. Without start the search covers the tree from its first node (or,
// backwards, its last) and does not wrap. Iterative, so any depth works.
SearchHit findNode(const Catalogue& tree, const CatalogueNode* start, const NodeNeedle& needle,
    SearchDirection direction, SearchStart from = SearchStart::AfterNode);

// Depth-first neighbours; none past the ends.
const CatalogueNode* nextDepthFirst(const CatalogueNode* node);
const CatalogueNode* previousDepthFirst(const Catalogue& tree, const CatalogueNode* node);
const CatalogueNode* lastDepthFirst(const Catalogue& tree);

} // namespace vellora
