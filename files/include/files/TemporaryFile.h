// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "files/FileDescriptor.h"

#include <string>

namespace vellora {

// The new files that a killed save leaves are named after their file, "NAME.tmp-" and six letters, so that a
// later save finds and removes them. A long NAME is cut (at a UTF-8 character boundary) so that the whole name
// stays within the directory's name limit.
std::string temporaryPrefix(const std::string& directory, const std::string& baseName);

// Removes the temporary files (prefix as temporaryPrefix makes it) that no live save holds: a live save holds
// its temporary file's lock from the moment it is made. Called with the catalogue's own lock held, so no save of
// this catalogue is between making its file and locking it. Best effort: what cannot be removed stays.
void removeStaleTemporaries(const std::string& directory, const std::string& prefix);

// A new file made beside its final name, locked from its making, and removed again on every path that does not
// rename it into place.
class TemporaryFile
{
public:
    TemporaryFile() = default;
    ~TemporaryFile() { discard(); }
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Made by mkostemp as pathPrefix and six letters, so that no file already there (or a link planted under
    // the name) is ever written through. Returns 0 or the errno.
    int create(const std::string& pathPrefix);
    bool isOpen() const { return m_fd.isOpen(); }
    int fd() const { return m_fd.get(); }
    const std::string& path() const { return m_path; }
    // Returns 0 or the errno of the rename.
    int renameOnto(const std::string& target);
    // Gives it the name target unless a file has that name already (EEXIST); 0 or the errno.
    int publishWithoutReplacing(const std::string& target);
    // The descriptor, which holds the new file's lock, for the caller to keep once the file has its name.
    FileDescriptor takeFd() { return std::move(m_fd); }
    void discard();

private:
    FileDescriptor m_fd;
    std::string m_path;
};

} // namespace vellora
