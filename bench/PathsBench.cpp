// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchCommands.h"
#include "Measure.h"

#include "catalogue/Catalogue.h"
#include "storage/CatalogueFile.h"
#include "storage/CatalogueSession.h"
#include "storage/CatalogueText.h"
#include "storage/PathsFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vellora::bench {

namespace {

constexpr int kRuns = 7;
using Access = CatalogueFile::Access;
using IfMissing = CatalogueFile::IfMissing;

// Gives every book of the tree a path, as a library on disk would: one directory per author under a common root,
// the book's text as its file's name. A book is a node below the top level without children, or one with the
// same text as its first child (a book with a second of its title nested below it); a group gets none.
std::size_t giveEveryBookAPath(Catalogue& tree)
{
    std::size_t given = 0;
    std::vector<std::pair<CatalogueNode*, std::string>> pending;
    for (std::size_t a = 0; a < tree.topLevelCount(); ++a) {
        CatalogueNode* author = tree.topLevel(a);
        pending.emplace_back(author, "/home/reader/Books/Library/" + std::string(author->text()) + "/");
        while (!pending.empty()) {
            auto [node, directory] = std::move(pending.back());
            pending.pop_back();
            for (std::size_t row = 0; row < node->childCount(); ++row) {
                CatalogueNode* child = node->child(row);
                const bool book = !child->hasChildren() || child->firstChild()->text() == child->text();
                if (book) {
                    tree.setPath(child, directory + std::string(child->text()) + ".txt");
                    ++given;
                }
                if (child->hasChildren())
                    pending.emplace_back(child, book ? directory : directory + std::string(child->text()) + "/");
            }
        }
    }
    return given;
}

std::string catalogueBytes(const std::string& file)
{
    std::FILE* in = std::fopen(file.c_str(), "rb");
    std::string bytes;
    if (!in)
        return bytes;
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        bytes.append(buffer, got);
    std::fclose(in);
    return bytes;
}

std::uint64_t sizeOf(const std::string& file)
{
    struct stat info = {};
    return ::stat(file.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// The steps of a load and a save with paths one by one, each on its own: the file read and checked, the catalogue's
// text parsed alone and with its paths in one pass (the pair as written), the paths attached to a tree just loaded
// by places (as after another program's change), and the file made from a tree.
void printPhases(const std::string& withPaths)
{
    std::vector<double> read, check, parse, parseWithPaths, byPlaces, encode;
    const std::size_t limit = pathsFileLimit(sizeOf(withPaths));
    const PathsFileRead file = readPathsFile(withPaths, limit);
    for (int run = 0; run < kRuns; ++run) {
        read.push_back(secondsOf([&] { readPathsFile(withPaths, limit); }));
        bool whole = false;
        check.push_back(secondsOf([&] { whole = isSealedPathsFile(file.bytes); }));
        auto tree = std::make_unique<Catalogue>();
        CatalogueFile catalogue(withPaths, Access::Shared);
        catalogue.load(*tree);
        const CatalogueStamp stamp = catalogue.stamp();
        tree.reset();
        const std::string bytes = catalogueBytes(withPaths);
        {
            Catalogue parsed;
            parse.push_back(secondsOf([&] { parseCatalogueText(parsed, bytes); }));
        }
        {
            Catalogue parsed;
            PathsFeed feed(file.bytes, stamp, [whole] { return whole; });
            parseWithPaths.push_back(secondsOf([&] { parseCatalogueText(parsed, bytes, &feed); }));
            if (!feed.gaveAll())
                std::printf("  the one pass gave %zu paths and stopped\n", feed.given());
            CatalogueStamp another = stamp;
            ++another.hash; // the entries find their nodes by their places
            Catalogue loaded;
            parseCatalogueText(loaded, bytes);
            byPlaces.push_back(secondsOf([&] { applyWholePaths(loaded, another, file.bytes, whole); }));
            encode.push_back(secondsOf([&] { encodePaths(loaded, stamp); }));
        }
    }
    printSpread("  paths: the file read", spreadOf(read));
    printSpread("  paths: the file's seal checked", spreadOf(check));
    printSpread("  the catalogue's text parsed alone", spreadOf(parse));
    printSpread("  the same parsed with its paths, in one pass", spreadOf(parseWithPaths));
    printSpread("  paths: attached by places (the catalogue changed)", spreadOf(byPlaces));
    printSpread("  paths: the file made from the tree", spreadOf(encode));
}

} // namespace

int runPathsBench(const std::string& catalogueFile, const std::string& withPaths)
{
    std::size_t given = 0;
    {
        Catalogue tree;
        LoadCatalogue(tree, catalogueFile);
        given = giveEveryBookAPath(tree);
        Catalogue ignored;
        CatalogueSession session(withPaths, "");
        session.open(ignored, Access::Exclusive, IfMissing::Create);
        session.save(tree);
    }
    std::printf("catalogue %s with a path for each of its %zu books: %llu bytes, paths file %llu bytes\n",
        withPaths.c_str(), given, static_cast<unsigned long long>(sizeOf(withPaths)),
        static_cast<unsigned long long>(sizeOf(withPaths + ".paths")));
    // The goal: a third of the 33,048,801 bytes that the file took for this catalogue with each path whole.
    std::printf("  %-56s %8.1f MB  (at most 11.0 MB)\n", "the paths file",
        static_cast<double>(sizeOf(withPaths + ".paths")) / 1e6);

    // The catalogue alone, as LoadCatalogue and SaveCatalogue read and write it, against the same catalogue with
    // its paths through a session, as the window and vellora-cli read and write them: saved as loaded, when the
    // paths file on disk holds what the save would write already and stays, and saved after a change (an
    // author's name edited, which every save after a sort, an edit or an added book is like), when both files
    // are written.
    const std::string alone = catalogueFile + ".alone";
    std::vector<double> loadAlone, saveAlone, bothAlone, loadPaths, savePaths, bothPaths, saveChanged, bothChanged;
    std::size_t attached = 0;
    for (int run = 0; run < kRuns; ++run) {
        auto tree = std::make_unique<Catalogue>();
        loadAlone.push_back(secondsOf([&] { LoadCatalogue(*tree, catalogueFile); }));
        saveAlone.push_back(secondsOf([&] { SaveCatalogue(*tree, alone); }));
        bothAlone.push_back(loadAlone.back() + saveAlone.back());
        tree.reset();

        for (const bool change : {false, true}) {
            auto withTree = std::make_unique<Catalogue>();
            CatalogueSession session(withPaths, "");
            const double load = secondsOf([&] { session.open(*withTree, Access::Exclusive, IfMissing::Fail); });
            attached = session.pathsLoaded().attached;
            if (change) {
                // Back and forth, so that every run starts from the same files.
                const std::string name(withTree->topLevel(0)->text());
                withTree->setText(withTree->topLevel(0), run % 2 ? name.substr(0, name.size() - 1) : name + "+");
            }
            const double save = secondsOf([&] { session.save(*withTree); });
            (change ? saveChanged : savePaths).push_back(save);
            (change ? bothChanged : bothPaths).push_back(load + save);
            if (!change)
                loadPaths.push_back(load);
        }
    }
    std::remove(alone.c_str());
    if (kRuns % 2 == 1) {
        // The changed runs renamed the first author back and forth; an odd count leaves it renamed.
        Catalogue tree;
        CatalogueSession session(withPaths, "");
        session.open(tree, Access::Exclusive, IfMissing::Fail);
        const std::string name(tree.topLevel(0)->text());
        tree.setText(tree.topLevel(0), name.substr(0, name.size() - 1));
        session.save(tree);
    }
    printSpread("load, catalogue alone (LoadCatalogue)", spreadOf(loadAlone));
    printSpread("save, catalogue alone (SaveCatalogue)", spreadOf(saveAlone));
    printSpread("load + save, catalogue alone", spreadOf(bothAlone));
    printSpread("load with paths (a session's open)", spreadOf(loadPaths));
    printSpread("save with paths, as loaded (paths file stays)", spreadOf(savePaths));
    printSpread("save with paths, after a change (both written)", spreadOf(saveChanged));
    printSpread("load + save with paths, as loaded", spreadOf(bothPaths));
    printSpread("load + save with paths, after a change", spreadOf(bothChanged));
    std::printf("  ratio %-52s %8.2f  (at most 1.3)\n", "load + save with paths / alone, as loaded",
        spreadOf(bothPaths).median / spreadOf(bothAlone).median);
    std::printf("  ratio %-52s %8.2f  (at most 1.3)\n", "load + save with paths / alone, after a change",
        spreadOf(bothChanged).median / spreadOf(bothAlone).median);
    std::printf("  paths attached at the load: %zu of %zu\n", attached, given);
    printPhases(withPaths);
    return attached == given ? 0 : 1;
}

int runSessionPeakBench(const std::string& catalogueFile)
{
    // Run in a process of its own, as load-peak is, to compare with it.
    const double start = peakResidentMiB();
    const double residentBefore = residentMiB();
    Catalogue tree;
    CatalogueSession session(catalogueFile, "");
    const double seconds
        = secondsOf([&] { session.open(tree, CatalogueFile::Access::Shared, CatalogueFile::IfMissing::Fail); });
    std::printf("%-58s %8.4f s\n", "a session's open with its paths, in a fresh process", seconds);
    std::printf("%-58s %8.1f MiB  (process peak; %.1f MiB before the load)\n", "Peak memory of the open",
        peakResidentMiB(), start);
    std::printf("%-58s %8.1f MiB  (%zu nodes, %zu paths)\n", "Resident size of the loaded tree with its paths",
        residentMiB() - residentBefore, tree.nodeCount(), session.pathsLoaded().attached);
    return 0;
}

} // namespace vellora::bench
