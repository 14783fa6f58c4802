// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellora {

// Copies of books inside archives, made so that another program can open them: each in a directory only the user
// can enter (0700, made afresh under $TMPDIR or /tmp), as a file only the user can read (0600) whose name is the
// member's last name component, never a path the member's name makes. Every copy goes when the object does. Not
// shared between threads.
class MemberCopies
{
public:
    // A member larger than this is not copied: a file of gigabytes in the temporary directory is no book.
    static constexpr std::uint64_t CopyLimit = std::uint64_t {1} << 30;

    MemberCopies() = default;
    ~MemberCopies();
    MemberCopies(const MemberCopies&) = delete;
    MemberCopies& operator=(const MemberCopies&) = delete;

    // Copies the member that memberPath names (formats/MemberPath.h) whole and gives the copy's path; empty, with
    // the reason, when the archive or the member cannot be read, is damaged or encrypted, or is too large.
    std::string copy(std::string_view memberPath, std::string& reason);

    // The directory that holds the copies; empty until the first copy.
    const std::string& directory() const { return m_directory; }

private:
    std::string m_directory;
    unsigned m_copies = 0;
};

} // namespace vellora
