#include "catalogue/CatalogueNode.h"

#include "AddressSanitizer.h"
#include "ChildIndex.h"

#include <cstdint>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace vellora {

namespace {

// Blocks of one size carved from large slabs; freed blocks go to a free list and are handed out again first.
// The catalogue lives on one thread, so the pool takes no lock.
//
// Under AddressSanitizer the pool stays on, so that the allocator that ships is the one checked: every byte of a
// slab that is not a live node is poisoned (blocks not handed out yet, freed blocks, and a red zone after each
// block), and the slabs are roots for the leak checker, since live nodes own the blocks of their texts, paths
// and children.
class NodePool
{
public:
    void* allocate()
    {
        if (m_free) {
            FreeBlock* block = m_free;
            unpoison(block, sizeof(CatalogueNode));
            m_free = block->next;
            return block;
        }
        if (m_nextInSlab == kBlocksPerSlab) {
            m_slab = static_cast<Block*>(mapSlab());
            m_nextInSlab = 0;
        }
        Block* block = &m_slab[m_nextInSlab++];
        unpoison(block, sizeof(CatalogueNode));
        return block;
    }

    void release(void* block)
    {
        auto* freed = static_cast<FreeBlock*>(block);
        freed->next = m_free;
        m_free = freed;
        poison(block, sizeof(Block));
    }

private:
    struct FreeBlock
    {
        FreeBlock* next;
    };
#if defined(VELLORA_ADDRESS_SANITIZER)
    // Catches a write past one node into the next, which would otherwise land in live memory.
    static constexpr std::size_t kRedZone = 16;
#else
    static constexpr std::size_t kRedZone = 0;
#endif
    struct Block
    {
        alignas(CatalogueNode) unsigned char bytes[sizeof(CatalogueNode) + kRedZone];
    };
    // One transparent huge page: a million nodes then cost a few dozen page faults, not tens of thousands,
    // which otherwise take as long as building the nodes.
    static constexpr std::size_t kSlabBytes = 2 * 1024 * 1024;
    static constexpr std::size_t kBlocksPerSlab = kSlabBytes / sizeof(Block);

    static void poison([[maybe_unused]] void* bytes, [[maybe_unused]] std::size_t size)
    {
#if defined(VELLORA_ADDRESS_SANITIZER)
        ASAN_POISON_MEMORY_REGION(bytes, size);
#endif
    }
    static void unpoison([[maybe_unused]] void* bytes, [[maybe_unused]] std::size_t size)
    {
#if defined(VELLORA_ADDRESS_SANITIZER)
        ASAN_UNPOISON_MEMORY_REGION(bytes, size);
#endif
    }

    // Slabs are never unmapped: freed blocks are reused through the free list.
    static void* mapSlab()
    {
        // Twice the size, then trimmed, so that the slab starts on a huge page boundary.
        void* mapped = ::mmap(nullptr, 2 * kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + kSlabBytes - 1) & ~(kSlabBytes - 1);
        if (aligned > start)
            ::munmap(mapped, aligned - start);
        if (const std::uintptr_t tail = start + 2 * kSlabBytes - (aligned + kSlabBytes))
            ::munmap(reinterpret_cast<void*>(aligned + kSlabBytes), tail);
        void* slab = reinterpret_cast<void*>(aligned);
        ::madvise(slab, kSlabBytes, MADV_HUGEPAGE);
        poison(slab, kSlabBytes);
#if defined(VELLORA_ADDRESS_SANITIZER)
        __lsan_register_root_region(slab, kSlabBytes);
#endif
        return slab;
    }

    Block* m_slab = nullptr;
    std::size_t m_nextInSlab = kBlocksPerSlab;
    FreeBlock* m_free = nullptr;
};

NodePool& nodePool()
{
    // Never destroyed: nodes of static catalogues may outlive any other static object.
    static NodePool* pool = new NodePool;
    return *pool;
}

} // namespace

void* CatalogueNode::operator new(std::size_t size)
{
    if (size != sizeof(CatalogueNode))
        return ::operator new(size);
    return nodePool().allocate();
}

void CatalogueNode::operator delete(void* block, std::size_t size) noexcept
{
    if (!block)
        return;
    if (size != sizeof(CatalogueNode)) {
        ::operator delete(block);
        return;
    }
    nodePool().release(block);
}

CatalogueNode::~CatalogueNode()
{
    // Dismantle the subtree with a work list: a loaded catalogue may nest to any depth, and letting each
    // node's children die inside its destructor would recurse once per level.
    std::vector<std::unique_ptr<CatalogueNode>> pending;
    for (auto& child : m_children)
        pending.push_back(std::move(child));
    m_children.clear();
    while (!pending.empty()) {
        std::unique_ptr<CatalogueNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->m_children)
            pending.push_back(std::move(child));
        node->m_children.clear();
    }
}

std::string_view CatalogueNode::path() const
{
    if (!m_path)
        return {};
    std::uint32_t length = 0;
    std::memcpy(&length, m_path.get(), sizeof length);
    return {m_path.get() + sizeof length, length};
}

void CatalogueNode::setOwnPath(std::string_view path)
{
    const auto length = static_cast<std::uint32_t>(path.size());
    std::unique_ptr<char[]> block(new char[sizeof length + path.size()]);
    std::memcpy(block.get(), &length, sizeof length);
    std::memcpy(block.get() + sizeof length, path.data(), path.size());
    m_path = std::move(block);
}

int CatalogueNode::level() const
{
    int level = 0;
    for (const CatalogueNode* p = parent(); p; p = p->parent())
        ++level;
    return level;
}

CatalogueNode* CatalogueNode::nextSibling() const
{
    if (!m_parent || m_row + 1 >= m_parent->m_children.size())
        return nullptr;
    return m_parent->m_children[m_row + 1].get();
}

} // namespace vellora
