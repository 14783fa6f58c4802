// SPDX-License-Identifier: GPL-3.0-or-later

#include "MemoryReport.h"

#include "catalogue/Catalogue.h"
#include "catalogue/MemoryUse.h"

#include <cstdio>
#include <string>

namespace vellora::bench {

namespace {

// Prints a table of what a catalogue tree's memory is spent on. The figures come from a single
// measureMemory call and go row by row through one formatter, which sets the bytes against the
// tree's node count. The resident size comes from the caller and is printed beneath them for
// comparison.
double mib(std::size_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// nodes is the divisor of the last column, not the row's own count: 4 MiB over 100,000 nodes shows
// as 41.9 B/node. An empty tree shows 0.0.
void line(const char* what, std::size_t count, std::size_t bytes, std::size_t nodes)
{
    std::printf("    %-40s %9zu %8.1f MiB %6.1f B/node\n", what, count, mib(bytes),
        nodes ? static_cast<double>(bytes) / static_cast<double>(nodes) : 0.0);
}

} // namespace

void printMemoryUse(const Catalogue& tree, double residentMiB)
{
    const CatalogueMemory m = measureMemory(tree);
    std::printf("    %-40s %9s %12s %11s\n", "where the bytes go", "count", "bytes", "");
    const std::string nodes = "nodes (texts of up to " + std::to_string(NodeText::kInline) + " bytes inside)";
    line(nodes.c_str(), m.nodes, m.nodeBytes, m.nodes);
    line("longer texts, in blocks", m.textBlocks, m.textBlockBytes, m.nodes);
    line("text and path blocks of books", m.pathBlocks, m.pathBlockBytes, m.nodes);
    // An indented "of which" row is part of a row above it, so adding up the column would count
    // its bytes twice.
    line("  of which the paths' names", m.pathBlocks, m.pathBytes, m.nodes);
    line("child lists", m.childLists, m.childListBytes, m.nodes);
    line("  of which room not yet used", m.childLists, m.childListUnusedBytes, m.nodes);
    line("lookup tables of long lists", m.indexes, m.indexBytes, m.nodes);
    // Passed with zero bytes: this row is there for its count.
    line("short lists with fingerprints", m.fingerprintedLists, 0, m.nodes);
    line("all of the above", m.nodes, m.total(), m.nodes);
    line("  of which blocks too large for the pool", m.largeBlocks, m.largeBlockBytes, m.nodes);
    line("pool slack (free blocks, newest slab)", 0, m.poolSlackBytes, m.nodes);
    line("the paths' folders (all catalogues')", m.pathFolders, m.pathFolderBytes, m.nodes);
    line("  and the table that finds them", 0, m.pathFolderTableBytes, m.nodes);
    std::printf("    %-40s %9s %8.1f MiB (the tree's share of the process)\n", "resident, measured", "", residentMiB);
}

} // namespace vellora::bench
