// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "files/EntryType.h"
#include "import/WildcardMatch.h"

#include <optional>
#include <string>
#include <string_view>

#include <dirent.h>
#include <sys/types.h>

namespace vellora {

// Device and inode of a directory, which tell one directory from another whatever the path that reached it.
struct DirectoryId
{
    dev_t device;
    ino_t inode;

    bool operator==(const DirectoryId&) const = default;
};

// The entries of one directory whose names match a pattern, in the order the file system lists them.
// A file listing hands out every matching entry that is not a directory (dot files, dangling links, pipes,
// sockets and devices included); a full listing hands out every matching entry, "." and ".." too. A link to a
// directory counts as a directory. A listing that cannot be started hands out nothing, and one ends at its
// first failure; neither is reported. The directory stays open from construction to close() or destruction.
//
// A symbolic link that lies on a pseudo file system (proc, sysfs and the like), or leads into one, is passed
// over as if it were not there: such links are views of the kernel (/proc/self/root leads to "/", a process's
// fd/ to whatever it has open), and a walk that followed them would reach the whole system from anywhere in
// /proc. The pseudo file system's own files and directories are listed as any others.
class DirectoryListing
{
public:
    enum class Kind
    {
        Files,
        Full,
    };

    // The pattern is held by reference and must outlive the listing.
    DirectoryListing(const std::string& directory, const WildcardPattern& pattern, Kind kind);
    DirectoryListing(const std::string& directory, WildcardPattern&& pattern, Kind kind) = delete;
    ~DirectoryListing();
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    bool isOpen() const { return m_dir != nullptr; }
    // Why the directory could not be opened (an errno value); 0 when it was.
    int openError() const { return m_openError; }
    // Moves to the next entry handed out; false once there is none.
    bool next();
    // The current entry, valid until the next call of next() or close().
    std::string_view name() const { return m_name; }
    bool isDirectory() const { return m_type == EntryType::Directory; }
    // True when the entry was seen to be a regular file (a link to one included); false when unknown or other.
    bool isRegularFile() const { return m_type == EntryType::RegularFile; }
    // The listed directory itself, as opened (links followed); empty when the listing is not open.
    std::optional<DirectoryId> directoryId() const;
    void close();

private:
    // The entry is a link that the listing does not follow.
    bool passesOver(const dirent& entry);

    DIR* m_dir = nullptr;
    int m_openError = 0;
    // The listed directory as opened, and whether it lies on a pseudo file system (looked up at its first link).
    std::optional<DirectoryId> m_id;
    std::optional<bool> m_onPseudoFileSystem;
    const WildcardPattern& m_pattern;
    Kind m_kind;
    std::string_view m_name;
    EntryType m_type = EntryType::Other;
};

} // namespace vellora
