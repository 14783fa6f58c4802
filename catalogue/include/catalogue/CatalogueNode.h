// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/ChildList.h"
#include "catalogue/NodeText.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

class ChildIndex;

// One node of the catalogue: a text in code page 1251, an optional owned file path, ordered children.
// Nodes are created, changed and destroyed only through their Catalogue, which keeps rows, lookup
// indexes and observers right.
class CatalogueNode
{
public:
    ~CatalogueNode();
    CatalogueNode(const CatalogueNode&) = delete;
    CatalogueNode& operator=(const CatalogueNode&) = delete;

    // Nodes come from the catalogue's pool (see BlockPool.h): a catalogue holds up to millions of them, and
    // general allocation costs a header per node and dominates loading.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    std::string_view text() const { return m_text.view(); }
    bool hasPath() const { return m_text.hasPath(); }
    // Empty when the node has no path; hasPath() tells the two apart. Its folder is shared with the other books
    // there (PathFolders.h): str() puts the path together.
    NodePath path() const { return m_text.path(); }

    // None for a top-level node.
    CatalogueNode* parent() const;
    // The number of ancestors: 0 for a top-level node.
    int level() const;
    // Position among the siblings, kept up to date by every change.
    int row() const { return static_cast<int>(m_row); }

    bool hasChildren() const { return !m_children.empty(); }
    std::size_t childCount() const { return m_children.size(); }
    CatalogueNode* child(std::size_t row) const { return m_children[row].get(); }
    CatalogueNode* firstChild() const { return m_children.empty() ? nullptr : m_children[0].get(); }
    // The children in order, for a walk that goes through many of them.
    const ChildList& children() const { return m_children; }
    CatalogueNode* nextSibling() const;

private:
    friend class Catalogue;
    friend class CatalogueBuilder;
    // Top-level nodes come from a region of the pool of their own: every insertion looks one up, and together
    // they stay in the cache.
    struct TopLevelPlace
    {
    };
    static void* operator new(std::size_t size, TopLevelPlace);
    static void operator delete(void* block, TopLevelPlace) noexcept;
    friend class CatalogueWriter;
    friend struct MemoryWalk;
    CatalogueNode() = default;

    // The link to the parent, the catalogue's hidden root for a top-level node; none for that root. Nodes live in
    // the catalogue's pool, so 32 bits name one. Defined in NodeLinks.h, for the catalogue's own sources.
    inline CatalogueNode* owner() const;
    inline void setOwner(CatalogueNode* owner);

    // The text and the path share one field: a node without a path pays nothing for it.
    NodeText m_text;
    std::uint32_t m_row = 0;
    std::uint32_t m_owner = 0;
    ChildList m_children;
};

} // namespace vellora
