// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vellora {

// The folders of the books' paths, each held once for every catalogue of the process: a library's books lie in a
// few thousand folders, and a path kept whole repeats its folder's bytes in every book. A path is cut after its
// last '/' or zero byte (the one between an archive's path and its member's name, see formats/MemberPath.h): the
// folder is what comes before the cut, the name what follows, which holds neither. A folder is named by a number,
// 0 for the empty one; the rest are counted by the references to them and go with the last.
//
// No lock is taken, as for the pool the nodes come from (BlockPool.h): folders are taken and given back on the one
// thread that changes catalogues. Reading needs nothing.
namespace pathFolders {

// Where path is cut: the length of its folder.
inline std::size_t folderLength(std::string_view path)
{
    for (std::size_t at = path.size(); at > 0; --at) {
        if (path[at - 1] == '/' || path[at - 1] == '\0')
            return at;
    }
    return 0;
}
// Whether folder and name are the two parts of a path as folderLength cuts it.
bool isCut(std::string_view folder, std::string_view name);

// A reference to the folder of those bytes, made when there is none yet. Throws std::bad_alloc.
std::uint32_t acquire(std::string_view folder);
// A reference to a new folder of those bytes, for a load that makes each of its folders once: it is not looked for
// among those there are (another folder may hold the same bytes), only made. Throws std::bad_alloc.
std::uint32_t adopt(std::string_view folder);
// One more reference to a folder that has one.
void retain(std::uint32_t folder) noexcept;
void release(std::uint32_t folder) noexcept;
std::string_view bytesOf(std::uint32_t folder) noexcept;

// The memory figures: folders held, the bytes of their blocks in the pool (BlockPool.h, rounded as it rounds
// them; a folder gone since a load made it may wait there until the next look), and the rest: the table that finds
// them, and the bytes of folders too long for the pool.
struct Usage
{
    std::size_t folders = 0;
    std::size_t poolBytes = 0;
    std::size_t otherBytes = 0;
};
Usage usage();

} // namespace pathFolders

// One reference to a folder, given back when it goes.
class PathFolder
{
public:
    PathFolder() = default;
    // Throws std::bad_alloc.
    explicit PathFolder(std::string_view folder)
        : m_id(pathFolders::acquire(folder))
    {
    }
    ~PathFolder() { pathFolders::release(m_id); }
    // A new folder, as pathFolders::adopt makes it.
    static PathFolder adopted(std::string_view folder)
    {
        PathFolder made;
        made.m_id = pathFolders::adopt(folder);
        return made;
    }
    PathFolder(const PathFolder&) = delete;
    PathFolder& operator=(const PathFolder&) = delete;
    PathFolder(PathFolder&& other) noexcept
        : m_id(other.m_id)
    {
        other.m_id = 0;
    }
    PathFolder& operator=(PathFolder&& other) noexcept
    {
        if (this != &other) {
            pathFolders::release(m_id);
            m_id = other.m_id;
            other.m_id = 0;
        }
        return *this;
    }

    std::uint32_t id() const { return m_id; }
    std::string_view bytes() const { return pathFolders::bytesOf(m_id); }

private:
    std::uint32_t m_id = 0;
};

} // namespace vellora
