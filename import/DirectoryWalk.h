// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "import/DirectoryImport.h"
#include "import/DirectoryListing.h"
#include "import/WildcardMatch.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vellora {

// Names kept back-to-back in one buffer: a directory of 100,000 files costs a handful of allocations, not one
// per name, and a cleared pool keeps its capacity for the next directory at the same depth.
class NamePool
{
public:
    void clear()
    {
        m_text.clear();
        m_ends.clear();
        m_types.clear();
    }
    void add(std::string_view name, PathType type = PathType::Unknown)
    {
        m_text.append(name);
        m_ends.push_back(m_text.size());
        m_types.push_back(type);
    }
    PathType type(std::size_t i) const { return m_types[i]; }
    std::size_t size() const { return m_ends.size(); }
    std::string_view operator[](std::size_t i) const
    {
        const std::size_t begin = i == 0 ? 0 : m_ends[i - 1];
        return std::string_view(m_text).substr(begin, m_ends[i] - begin);
    }

private:
    std::string m_text;
    std::vector<std::size_t> m_ends;
    std::vector<PathType> m_types;
};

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

} // namespace vellora
