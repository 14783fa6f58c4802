// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchCommands.h"
#include "Measure.h"

#include "catalogue/Catalogue.h"
#include "import/BookImport.h"
#include "storage/CatalogueFile.h"

#include <cstdio>
#include <string>

namespace vellora::bench {

namespace {

// Times one import of a library directory into an empty tree, with the number of read-ahead
// threads supplied to the importer through a hook. The books are counted afterwards from the tree
// itself, and the tree can then be saved.
class BenchHooks : public ImportHooks
{
public:
    explicit BenchHooks(std::size_t readers)
        : m_readers(readers)
    {
    }
    std::size_t readAheadThreads() override { return m_readers; }

private:
    std::size_t m_readers;
};

} // namespace

int runImportBench(
    const std::string& libraryDir, const std::string& mask, std::size_t readers, const std::string& saveTo)
{
    Catalogue tree;
    BenchHooks hooks(readers);
    InsertIntoCatalogue intoTree(tree);
    const double seconds = secondsOf(
        [&] { Import(ImportRequest::forPaths({libraryDir}, mask, true, RecognitionSettings {}), intoTree, hooks); });
    std::size_t books = 0;
    // hasPath adds 1 for a node that has a path and 0 for the rest, so groups without a path are
    // not counted as books.
    tree.forEachDepthFirst([&](const CatalogueNode& node, int) { books += node.hasPath(); });
    // The peak is read here, before the save, so memory the save takes is not in it.
    std::printf("import of %zu books, %zu read-ahead threads: %.3f s, peak %.1f MiB\n", books, readers, seconds,
        peakResidentMiB());
    // Saved, the catalogues of two runs can be compared byte for byte.
    if (!saveTo.empty())
        SaveCatalogue(tree, saveTo);
    return 0;
}

} // namespace vellora::bench
