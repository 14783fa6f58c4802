#include "import/DirectoryImport.h"

#include "DirectoryWalk.h"
#include "files/PathNames.h"
#include "import/DirectoryListing.h"
#include "import/FileMask.h"
#include "import/WildcardMatch.h"

#include <cstddef>

namespace vellora {

namespace {

// One directory on the current walk path, its entries read in full and its listing already closed.
struct WalkLevel
{
    std::size_t pathLength = 0;
    NamePool subdirectories;
    NamePool files;
    std::size_t nextSubdirectory = 0;
};

class DirectoryWalk
{
public:
    DirectoryWalk(const WildcardPattern& mask, WalkedDirectories& walked, const BookSink& sink,
        const DirectorySink& onDirectory, const SubdirectorySink& onListed)
        : m_sink(sink)
        , m_onDirectory(onDirectory)
        , m_onListed(onListed)
        , m_mask(mask)
        , m_walked(walked)
        , m_everyName("*")
    {
    }

    void run(std::string dir)
    {
        m_path = std::move(dir);
        if (!enter(0))
            return;
        // An explicit stack rather than recursion: the depth of a tree has no limit of its own.
        std::size_t depth = 1;
        while (depth > 0) {
            WalkLevel& level = m_levels[depth - 1];
            if (level.nextSubdirectory < level.subdirectories.size()) {
                const std::string_view name = level.subdirectories[level.nextSubdirectory++];
                setPath(level.pathLength, name);
                if (enter(depth))
                    ++depth;
                continue;
            }
            for (std::size_t i = 0; i < level.files.size(); ++i) {
                setPath(level.pathLength, level.files[i]);
                m_sink(m_path, level.files.type(i));
            }
            --depth;
        }
    }

private:
    void setPath(std::size_t dirLength, std::string_view name)
    {
        m_path.resize(dirLength);
        appendPathSeparator(m_path);
        m_path.append(name);
    }

    // Reads the directory named by m_path into the level at depth and closes its listing before anything below
    // it is opened, so a deep tree holds one descriptor at a time. False when the directory cannot be listed or
    // has been walked already in this import (which also cuts every cycle at once).
    bool enter(std::size_t depth)
    {
        if (m_onDirectory)
            m_onDirectory(m_path);
        DirectoryListing listing(m_path, m_everyName, DirectoryListing::Kind::Full);
        const std::optional<DirectoryId> id = listing.directoryId();
        if (!id || !m_walked.firstVisit(*id))
            return false;

        if (m_levels.size() == depth)
            m_levels.emplace_back();
        WalkLevel& level = m_levels[depth];
        level.pathLength = m_path.size();
        level.subdirectories.clear();
        level.files.clear();
        level.nextSubdirectory = 0;
        while (listing.next()) {
            const std::string_view name = listing.name();
            if (listing.isDirectory()) {
                if (name != "." && name != "..")
                    level.subdirectories.add(name);
            } else if (m_mask.matches(name)) {
                level.files.add(name, listing.isRegularFile() ? PathType::RegularFile : PathType::Unknown);
            }
        }
        if (m_onListed && level.subdirectories.size() > 0)
            m_onListed(m_path, level.subdirectories);
        return true;
    }

    const BookSink& m_sink;
    const DirectorySink& m_onDirectory;
    const SubdirectorySink& m_onListed;
    const WildcardPattern& m_mask;
    WalkedDirectories& m_walked;
    const WildcardPattern m_everyName;
    std::string m_path;
    std::vector<WalkLevel> m_levels;
};

} // namespace

void AddFiles(const std::vector<std::string>& paths, const BookSink& sink)
{
    for (const std::string& path : paths)
        sink(path, PathType::Unknown);
}

void walkDirectoryFiles(
    const std::string& dir, const WildcardPattern& mask, WalkedDirectories& walked, const BookSink& sink)
{
    DirectoryListing listing(dir, mask, DirectoryListing::Kind::Files);
    const std::optional<DirectoryId> id = listing.directoryId();
    if (!id || !walked.firstVisit(*id))
        return;
    std::string path = dir;
    appendPathSeparator(path);
    const std::size_t dirLength = path.size();
    while (listing.next()) {
        path.resize(dirLength);
        path.append(listing.name());
        sink(path, listing.isRegularFile() ? PathType::RegularFile : PathType::Unknown);
    }
}

void walkDirectoryTree(std::string dir, const WildcardPattern& mask, WalkedDirectories& walked, const BookSink& sink,
    const DirectorySink& onDirectory, const SubdirectorySink& onListed)
{
    DirectoryWalk(mask, walked, sink, onDirectory, onListed).run(std::move(dir));
}

void AddDirFiles(const std::string& dir, const BookSink& sink)
{
    const WildcardPattern mask(FileMask);
    WalkedDirectories walked;
    walkDirectoryFiles(dir, mask, walked, sink);
}

void AddDirRecursive(std::string dir, const BookSink& sink, const DirectorySink& onDirectory)
{
    // The sink leaves FileMask alone, so it is compiled once for the whole walk.
    const WildcardPattern mask(FileMask);
    WalkedDirectories walked;
    walkDirectoryTree(std::move(dir), mask, walked, sink, onDirectory);
}

} // namespace vellora
