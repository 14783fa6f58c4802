// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/MemoryUse.h"

#include "BlockPool.h"
#include "ChildIndex.h"
#include "catalogue/Catalogue.h"

#include <vector>

namespace vellora {

namespace {

// What a block of size bytes takes: a multiple of 8 in the pool, the allocator's header and its 16-byte
// rounding beyond it.
std::size_t taken(std::size_t size)
{
    if (size == 0)
        return 0;
    // Rounds up to the next multiple of 8: 13 bytes take 16, and 16 stay 16.
    if (size <= blockPool::kLargestPooled)
        return (size + 7) / 8 * 8;
    // Past the pool's limit, a request of 1000 bytes would take 1008, and one of 1001 would take
    // 1024.
    return (size + 8 + 15) / 16 * 16;
}

} // namespace

struct MemoryWalk
{
    // A large block is tallied here and again in the caller's category through the returned size,
    // so largeBlockBytes overlaps those sums.
    static std::size_t counted(CatalogueMemory& memory, std::size_t size)
    {
        if (size > blockPool::kLargestPooled) {
            ++memory.largeBlocks;
            memory.largeBlockBytes += taken(size);
        }
        return taken(size);
    }

    static void add(CatalogueMemory& memory, const CatalogueNode& node)
    {
        ++memory.nodes;
        memory.nodeBytes += sizeof(CatalogueNode);
        // A block size of 0 means the text has no block to charge beyond the node itself.
        if (const std::size_t block = node.m_text.blockBytes()) {
            if (node.hasPath()) {
                ++memory.pathBlocks;
                memory.pathBlockBytes += counted(memory, block);
                memory.pathBytes += node.path().name().size();
            } else {
                ++memory.textBlocks;
                memory.textBlockBytes += counted(memory, block);
            }
        }
        const ChildList& children = node.m_children;
        if (const std::size_t block = children.blockBytes()) {
            ++memory.childLists;
            memory.childListBytes += counted(memory, block);
            // With 8-byte pointers, capacity 8, size 5 and lookup room, this adds 3 * (8 + 1) = 27
            // bytes.
            memory.childListUnusedBytes
                += (children.capacity() - children.size()) * (sizeof(void*) + (children.hasLookupRoom() ? 1 : 0));
            // A list with an index is counted under indexes only, even if it has fingerprints too.
            if (const ChildIndex* index = children.index()) {
                ++memory.indexes;
                memory.indexBytes += counted(memory, index->bytes());
            } else if (children.hasFingerprints()) {
                ++memory.fingerprintedLists;
            }
        }
    }
};

namespace {

// An explicit stack keeps a deep tree from using up the call stack. It holds plain pointers, so
// the tree must not change during the walk; visiting order does not matter to the sums.
void addSubtree(CatalogueMemory& memory, const CatalogueNode& top)
{
    std::vector<const CatalogueNode*> pending {&top};
    while (!pending.empty()) {
        const CatalogueNode* node = pending.back();
        pending.pop_back();
        MemoryWalk::add(memory, *node);
        for (std::size_t i = 0; i < node->childCount(); ++i)
            pending.push_back(node->child(i));
    }
}

} // namespace

// Counts the node itself, but takes in neither pool slack nor path folders, which measureMemory
// fills in separately.
std::size_t subtreeBytes(const CatalogueNode& node)
{
    CatalogueMemory memory;
    addSubtree(memory, node);
    return memory.total();
}

CatalogueMemory measureMemory(const Catalogue& tree)
{
    CatalogueMemory memory;
    // The hidden root holds the top level: its list is counted, the node itself too.
    addSubtree(memory, *tree.root());
    // Asked of the pool as a whole, not of this tree.
    const blockPool::Usage pool = blockPool::usage();
    memory.poolSlabBytes = pool.slabBytes;
    memory.poolSlackBytes = pool.slabBytes - pool.liveBytes;
    const pathFolders::Usage folders = pathFolders::usage();
    memory.pathFolders = folders.folders;
    memory.pathFolderBytes = folders.poolBytes;
    memory.pathFolderTableBytes = folders.otherBytes;
    return memory;
}

} // namespace vellora
