// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/DirectoryImport.h"

#include "DescriptorBudget.h"
#include "DirectoryWalk.h"
#include "files/PathNames.h"
#include "import/DirectoryListing.h"
#include "import/WildcardMatch.h"

#include <cstddef>
#include <optional>
#include <system_error>
#include <vector>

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

} // namespace

// The walk itself: the levels of the current walk path, the mask and the directories walked so far.
class DirectoryWalk::Levels
{
public:
    Levels(std::string_view mask, BookSink books, DirectorySink onDirectory, SubdirectorySink onListed)
        : m_books(std::move(books))
        , m_onDirectory(std::move(onDirectory))
        , m_onListed(std::move(onListed))
        , m_mask(mask)
        , m_everyName("*")
    {
    }

    void run(const std::string& dir, bool recursive)
    {
        m_path = dir;
        if (!enter(0, recursive))
            return;
        // An explicit stack rather than recursion: the depth of a tree has no limit of its own.
        std::size_t depth = 1;
        while (depth > 0) {
            WalkLevel& level = m_levels[depth - 1];
            if (level.nextSubdirectory < level.subdirectories.size()) {
                const std::string_view name = level.subdirectories[level.nextSubdirectory++];
                setPath(level.pathLength, name);
                if (enter(depth, true))
                    ++depth;
                continue;
            }
            for (std::size_t i = 0; i < level.files.size(); ++i) {
                setPath(level.pathLength, level.files[i]);
                m_books(m_path, level.files.type(i));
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
    // it is opened, so a deep tree holds one descriptor at a time. Without recursive it reads the directory's
    // own files alone, through a file listing under the mask. False when the directory cannot be listed or has
    // been walked already in this import (which also cuts every cycle at once).
    bool enter(std::size_t depth, bool recursive)
    {
        if (m_onDirectory)
            m_onDirectory(m_path);
        std::optional<DirectoryListing> opened;
        for (unsigned attempt = 0;; ++attempt) {
            opened.emplace(m_path, recursive ? m_everyName : m_mask,
                recursive ? DirectoryListing::Kind::Full : DirectoryListing::Kind::Files);
            if (opened->isOpen() || !isDescriptorShortage(opened->openError()))
                break;
            // Out of descriptors for a moment is not a directory that cannot be listed: its files would be lost.
            if (!waitForDescriptors(attempt))
                throw std::system_error(opened->openError(), std::generic_category(), m_path);
        }
        DirectoryListing& listing = *opened;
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
            } else if (!recursive || m_mask.matches(name)) {
                level.files.add(name, listing.isRegularFile() ? PathType::RegularFile : PathType::Unknown);
            }
        }
        if (m_onListed && level.subdirectories.size() > 0)
            m_onListed(m_path, level.subdirectories);
        return true;
    }

    const BookSink m_books;
    const DirectorySink m_onDirectory;
    const SubdirectorySink m_onListed;
    const WildcardPattern m_mask;
    const WildcardPattern m_everyName;
    WalkedDirectories m_walked;
    std::string m_path;
    std::vector<WalkLevel> m_levels;
};

DirectoryWalk::DirectoryWalk(
    std::string_view mask, BookSink books, DirectorySink onDirectory, SubdirectorySink onListed)
    : m_levels(std::make_unique<Levels>(mask, std::move(books), std::move(onDirectory), std::move(onListed)))
{
}

DirectoryWalk::~DirectoryWalk() = default;

void DirectoryWalk::AddDirFiles(const std::string& dir)
{
    m_levels->run(dir, false);
}

void DirectoryWalk::AddDirRecursive(const std::string& dir)
{
    m_levels->run(dir, true);
}

} // namespace vellora
