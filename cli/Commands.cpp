#include "Commands.h"

#include "Progress.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/CatalogueFile.h"
#include "catalogue/Comparisons.h"
#include "catalogue/Sorting.h"
#include "import/BookImport.h"
#include "text/Cp1251.h"
#include "version/Version.h"

#include <cerrno>
#include <ostream>
#include <sys/stat.h>

namespace vellora::cli {

namespace {

// Missing means nothing is there to lose; any other failure to look (no access, say) counts as there.
bool exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// The catalogue's own messages name the file where they concern opening or creating it; the others get it here.
std::string withFileName(const std::string& fileName, const std::string& message)
{
    if (message.find(fileName) != std::string::npos)
        return message;
    return fileName + ": " + message;
}

void report(std::ostream& err, const std::string& fileName, const std::exception& e)
{
    err << "vellora-cli: " << withFileName(fileName, e.what()) << '\n';
}

NodeComparison comparisonFor(SortBy by)
{
    return by == SortBy::Name ? CompareByName : CompareByFileName;
}

// Loads an existing catalogue whole; a missing one counts as empty only when missingIsEmpty.
bool loadWhole(Catalogue& tree, const std::string& fileName, bool missingIsEmpty, std::ostream& err)
{
    if (missingIsEmpty && !exists(fileName))
        return true;
    try {
        LoadCatalogue(tree, fileName);
        return true;
    } catch (const std::exception& e) {
        report(err, fileName, e);
        return false;
    }
}

bool save(const Catalogue& tree, const std::string& fileName, std::ostream& err)
{
    try {
        SaveCatalogue(tree, fileName);
        return true;
    } catch (const std::exception& e) {
        report(err, fileName, e);
        return false;
    }
}

int runAdd(const Invocation& invocation, std::ostream& err)
{
    Catalogue tree;
    if (!loadWhole(tree, invocation.catalogue, true, err))
        return 1;

    Progress progress(stderr);
    class Hooks : public FixedSettings
    {
    public:
        Hooks(const RecognitionSettings& settings, Progress& progress)
            : FixedSettings(settings)
            , m_progress(progress)
        {
        }
        void bookAdded(const std::string&, std::size_t) override { m_progress.fileDone(); }

    private:
        Progress& m_progress;
    } hooks(invocation.settings, progress);
    int status = 0;
    try {
        ImportPaths(tree, invocation.paths, invocation.mask, invocation.recursive, hooks);
        progress.finish();
    } catch (const std::exception& e) {
        // The import ends here; the books added so far stay and are saved.
        progress.finish();
        err << "vellora-cli: " << e.what() << '\n';
        status = 1;
    }
    if (invocation.sortBy)
        SortTree(tree, comparisonFor(*invocation.sortBy));
    if (!save(tree, invocation.catalogue, err))
        return 1;
    return status;
}

int runSort(const Invocation& invocation, std::ostream& err)
{
    Catalogue tree;
    if (!loadWhole(tree, invocation.catalogue, false, err))
        return 1;
    SortTree(tree, comparisonFor(*invocation.sortBy));
    return save(tree, invocation.catalogue, err) ? 0 : 1;
}

void printTree(const Catalogue& tree, std::ostream& out)
{
    tree.forEachDepthFirst([&](const CatalogueNode& node, int level) {
        out << std::string(static_cast<std::size_t>(level) * 2, ' ') << cp1251ToUtf8(node.text()) << '\n';
    });
    out.flush();
}

int runPrint(const Invocation& invocation, std::ostream& out, std::ostream& err)
{
    Catalogue tree;
    try {
        LoadCatalogue(tree, invocation.catalogue);
    } catch (const std::exception& e) {
        // A load stopped part-way keeps what it read: show that, then the error.
        printTree(tree, out);
        report(err, invocation.catalogue, e);
        return 1;
    }
    printTree(tree, out);
    return 0;
}

} // namespace

int runCommand(const Invocation& invocation, std::ostream& out, std::ostream& err)
{
    switch (invocation.command) {
    case Command::Add:
        return runAdd(invocation, err);
    case Command::Sort:
        return runSort(invocation, err);
    case Command::Print:
        return runPrint(invocation, out, err);
    case Command::Help:
        out << kHelp;
        return 0;
    case Command::Version:
        out << "vellora-cli " << kVersion << '\n';
        return 0;
    }
    return 2;
}

} // namespace vellora::cli
