// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>

namespace vellora {

class Catalogue;
class CatalogueNode;

// Where the bytes of a catalogue go, as its pool and the system's allocator hand them out: for the memory
// figures of the benches. Block sizes are counted as the pool rounds them; a block too large for the pool is
// counted with the allocator's usual header.
struct CatalogueMemory
{
    std::size_t nodes = 0;
    std::size_t nodeBytes = 0; // the nodes themselves, texts of up to NodeText::kInline bytes included

    std::size_t textBlocks = 0; // texts too long to keep in place, of nodes without a path
    std::size_t textBlockBytes = 0;

    std::size_t pathBlocks = 0; // the blocks of nodes with a path: text and path
    std::size_t pathBlockBytes = 0;
    std::size_t pathBytes = 0; // of which the names in the paths' folders

    std::size_t childLists = 0; // nodes with children (and the top level)
    std::size_t childListBytes = 0;
    std::size_t childListUnusedBytes = 0; // of which room for children not yet added

    std::size_t indexes = 0; // hash tables of long lists
    std::size_t indexBytes = 0;
    std::size_t fingerprintedLists = 0; // short lists whose fingerprints are made (their room is in childListBytes)

    // Of all the above, the blocks too large for the pool, taken from the system's allocator (long lists and their
    // tables, long texts).
    std::size_t largeBlocks = 0;
    std::size_t largeBlockBytes = 0;

    // The pool as a whole (all catalogues of the process): slabs taken from the system, and what of them is not
    // in a live block (released blocks waiting for reuse, and the rest of the newest slab).
    std::size_t poolSlabBytes = 0;
    std::size_t poolSlackBytes = 0;
    // The paths' folders, each held once for all catalogues of the process: their blocks in the pool, and the
    // table that finds them.
    std::size_t pathFolders = 0;
    std::size_t pathFolderBytes = 0;
    std::size_t pathFolderTableBytes = 0;

    std::size_t total() const { return nodeBytes + textBlockBytes + pathBlockBytes + childListBytes + indexBytes; }
};

CatalogueMemory measureMemory(const Catalogue& tree);
// The bytes of node and its subtree, counted as measureMemory's total counts them (a removed subtree that the
// undo history keeps, say). A walk of every node of the subtree.
std::size_t subtreeBytes(const CatalogueNode& node);

} // namespace vellora
