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

    // Nodes come from a pool of fixed-size blocks: a catalogue holds up to millions of them, and general
    // allocation costs a header per node and dominates loading.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    std::string_view text() const { return m_text.view(); }
    bool hasPath() const { return m_path != nullptr; }
    // Empty when the node has no path; hasPath() tells the two apart.
    std::string_view path() const;

    // None for a top-level node.
    CatalogueNode* parent() const { return m_parent && m_parent->m_parent ? m_parent : nullptr; }
    // The number of ancestors: 0 for a top-level node.
    int level() const;
    // Position among the siblings, kept up to date by every change.
    int row() const { return static_cast<int>(m_row); }

    bool hasChildren() const { return !m_children.empty(); }
    std::size_t childCount() const { return m_children.size(); }
    CatalogueNode* child(std::size_t row) const { return m_children[row].get(); }
    CatalogueNode* firstChild() const { return m_children.empty() ? nullptr : m_children[0].get(); }
    CatalogueNode* nextSibling() const;

private:
    friend class Catalogue;
    CatalogueNode() = default;
    void setOwnPath(std::string_view path);

    NodeText m_text;
    // The path's length, then its bytes, in one block: most books of a large import carry one.
    std::unique_ptr<char[]> m_path;
    CatalogueNode* m_parent = nullptr; // the catalogue's hidden root for a top-level node
    ChildList m_children;
    std::uint32_t m_row = 0;
};

} // namespace vellora
