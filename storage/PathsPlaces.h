// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Places: a node's ancestors and itself, and whether no other node of the tree has the same texts there. For the
// units of the paths file alone.

#include "catalogue/Catalogue.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::paths {

// Below this many siblings a comparison of every pair is cheaper than a table of their hashes.
inline constexpr std::size_t kPairwiseSiblings = 8;

// Whether the file holds text as it is, at any level, told quickly for the texts that hold no byte at or below CR and
// begin with no blank, which are nearly all: false means only that storedText must tell.
bool carriedAsItIs(std::string_view text);

// A hash of a text for a table of siblings, which only has to spread them: the length and the first and last eight
// bytes, which for a short text are all of it. Texts of one hash are compared whole.
std::uint64_t siblingHash(std::string_view text);

// Which of parent's children (at level) hold a text, as the catalogue file holds it, that no sibling holds too:
// unique[row] is set for those. The buffers are kept from one call to the next.
class SiblingComparison
{
public:
    // texts: each child's text as the file holds it, made in nearest where that is not the text itself.
    void compare(const Catalogue& tree, const CatalogueNode* parent, std::size_t level, std::vector<char>& unique,
        std::vector<std::string_view>& texts, std::deque<std::string>& nearest);

    // Wide levels (the top level holds every author) through a table of the texts' hashes, given: only texts of
    // one hash are compared. unique must start all set.
    void markDuplicates(const std::vector<std::string_view>& texts, const std::vector<std::uint64_t>& hashes,
        std::vector<char>& unique);

private:
    static constexpr std::size_t kEmpty = ~std::size_t(0);

    std::vector<std::uint64_t> m_hashes;
    std::vector<std::size_t> m_table;
    std::string m_scratch;
};

// The top level as every chunk of an encoding shares it: each top-level node's text as the file holds it, and
// whether it is unique.
struct TopLevel
{
    std::vector<std::string_view> texts;
    std::vector<std::uint64_t> hashes;
    std::vector<char> unique;
    std::vector<std::deque<std::string>> nearest; // a part's forms of the texts the format does not carry
};

// A depth-first walk that knows the place of the node it is at (its ancestors and itself) and, when asked,
// whether that place is unique. The siblings of a level are compared once, when first asked about. Frames are
// kept when the walk leaves them, for the next level to use their room.
class PlaceWalk
{
public:
    explicit PlaceWalk(const Catalogue& tree)
        : PlaceWalk(tree, 0, tree.topLevelCount(), nullptr)
    {
    }
    // Only the top-level nodes first to last, and their subtrees; top, when given, is their level compared
    // already.
    PlaceWalk(const Catalogue& tree, std::size_t first, std::size_t last, const TopLevel* top)
        : m_tree(tree)
        , m_last(last)
        , m_top(top)
    {
        enter(nullptr);
        m_frames[0].next = first;
    }

    // The next node, or nullptr after the last.
    CatalogueNode* next()
    {
        while (m_depth > 0) {
            Frame& frame = m_frames[m_depth - 1];
            if (frame.next == (m_depth == 1 ? m_last : m_tree.childCount(frame.parent))) {
                --m_depth;
                continue;
            }
            CatalogueNode* node = m_tree.child(frame.parent, frame.next++);
            m_level = m_depth - 1;
            m_place.resize(m_level);
            m_place.push_back(node);
            if (node->hasChildren())
                enter(node);
            return node;
        }
        return nullptr;
    }

    std::size_t level() const { return m_level; }
    // The node's ancestor at level (its own level: the node itself).
    CatalogueNode* onPlace(std::size_t level) const { return m_place[level]; }

    bool placeIsUnique()
    {
        bool unique = true;
        for (std::size_t level = 0; level <= m_level; ++level)
            unique = compared(level).unique[static_cast<std::size_t>(m_place[level]->row())] && unique;
        return unique;
    }
    // The text of the place's node at level as the catalogue file holds it.
    std::string_view storedOnPlace(std::size_t level)
    {
        const Frame& frame = compared(level);
        return (frame.shared ? *frame.shared : frame.texts)[static_cast<std::size_t>(m_place[level]->row())];
    }

private:
    struct Frame
    {
        const CatalogueNode* parent = nullptr;
        std::size_t next = 0;
        bool compared = false;
        // The children's: whether each is unique, their texts as the file holds them, and the forms those are made
        // in; the frame's own, or the top level's shared.
        const char* unique = nullptr;
        std::vector<char> ownUnique;
        const std::vector<std::string_view>* shared = nullptr;
        std::vector<std::string_view> texts;
        std::deque<std::string> nearest;
    };

    Frame& compared(std::size_t level)
    {
        Frame& frame = m_frames[level];
        if (frame.compared)
            return frame;
        if (level == 0 && m_top) {
            frame.unique = m_top->unique.data();
            frame.shared = &m_top->texts;
        } else {
            m_siblings.compare(m_tree, frame.parent, level, frame.ownUnique, frame.texts, frame.nearest);
            frame.unique = frame.ownUnique.data();
            frame.shared = nullptr;
        }
        frame.compared = true;
        return frame;
    }

    void enter(const CatalogueNode* parent)
    {
        if (m_depth == m_frames.size())
            m_frames.emplace_back();
        Frame& frame = m_frames[m_depth++];
        frame.parent = parent;
        frame.next = 0;
        frame.compared = false;
    }

    const Catalogue& m_tree;
    std::size_t m_last;
    std::deque<Frame> m_frames; // a deque, so that a frame's texts never move as the walk goes deeper
    std::size_t m_depth = 0;
    std::vector<CatalogueNode*> m_place;
    std::size_t m_level = 0;
    SiblingComparison m_siblings;
    const TopLevel* m_top = nullptr;
};

std::uint64_t placeHash(std::uint64_t above, std::string_view text);

} // namespace vellora::paths
