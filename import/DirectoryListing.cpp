#include "import/DirectoryListing.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vellora {

DirectoryListing::DirectoryListing(const std::string& directory, const WildcardPattern& pattern, Kind kind)
    : m_dir(::opendir(directory.c_str()))
    , m_pattern(pattern)
    , m_kind(kind)
{
}

DirectoryListing::~DirectoryListing()
{
    close();
}

void DirectoryListing::close()
{
    if (m_dir) {
        ::closedir(m_dir);
        m_dir = nullptr;
    }
    m_name = {};
    m_type = EntryType::Other;
}

bool DirectoryListing::next()
{
    if (!m_dir)
        return false;
    // readdir gives no way to go on after a failure worth trusting, so a null entry ends the listing whatever
    // errno says.
    while (const dirent* entry = ::readdir(m_dir)) {
        const std::string_view name(entry->d_name);
        if (!m_pattern.matches(name))
            continue;
        // A link is taken for what it leads to; a dangling link, or an entry gone since it was listed, is Other,
        // handed out as a file, which recognition then reports as dead.
        const EntryType type = entryTypeOf(::dirfd(m_dir), *entry);
        if (m_kind == Kind::Files && type == EntryType::Directory)
            continue;
        m_name = name;
        m_type = type;
        return true;
    }
    close();
    return false;
}

std::optional<DirectoryId> DirectoryListing::directoryId() const
{
    struct stat info;
    if (!m_dir || ::fstat(::dirfd(m_dir), &info) != 0)
        return std::nullopt;
    return DirectoryId {info.st_dev, info.st_ino};
}

} // namespace vellora
