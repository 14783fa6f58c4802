#pragma once

#include "import/DirectoryImport.h"
#include "import/DirectoryListing.h"
#include "import/WildcardMatch.h"

#include <cstddef>
#include <functional>
#include <unordered_set>

namespace vellora {

// The directories one import has walked, by device and inode: a directory reached again through a link, by
// whatever path, adds nothing the second time, so neither a link cycle nor a diamond of links multiplies it.
class WalkedDirectories
{
public:
    // True the first time a directory is seen in this import.
    bool firstVisit(const DirectoryId& id) { return m_seen.insert(id).second; }

private:
    struct Hash
    {
        std::size_t operator()(const DirectoryId& id) const
        {
            return std::hash<unsigned long long> {}(static_cast<unsigned long long>(id.inode) * 0x9E3779B97F4A7C15ull
                ^ static_cast<unsigned long long>(id.device));
        }
    };
    std::unordered_set<DirectoryId, Hash> m_seen;
};

// AddDirFiles under the given mask, the directory counted as walked.
void walkDirectoryFiles(
    const std::string& dir, const WildcardPattern& mask, WalkedDirectories& walked, const BookSink& sink);

// AddDirRecursive under the given mask: a directory already walked in this import is listed only to know it, and
// adds nothing.
void walkDirectoryTree(std::string dir, const WildcardPattern& mask, WalkedDirectories& walked, const BookSink& sink,
    const DirectorySink& onDirectory);

} // namespace vellora
