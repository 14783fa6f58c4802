#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vellora {

class CatalogueNode;

// Maps the folded text of a parent's children to the row of the first child with that text, so that
// finding an author or a title among tens of thousands of siblings costs one hash probe. Appends keep it
// right; any other change to the children drops it and the next lookup builds it anew.
class ChildIndex
{
public:
    explicit ChildIndex(const CatalogueNode& parent);

    // The row of the first child whose text matches, or -1.
    int find(const CatalogueNode& parent, std::string_view text) const;
    // Records the child at row, just appended; an earlier child with the same text keeps its place.
    void add(const CatalogueNode& parent, std::uint32_t row);

private:
    struct Slot
    {
        std::uint32_t hash = 0;
        std::uint32_t rowPlusOne = 0; // 0: empty
    };
    void insert(const CatalogueNode& parent, std::uint32_t row, std::uint32_t hash);
    void grow();

    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
};

} // namespace vellora
