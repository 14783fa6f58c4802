// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/MemberCopies.h"

#include "formats/MemberPath.h"
#include "formats/ZipArchive.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

// TMPDIR counts only when it is an absolute path, else /tmp is used. Trailing slashes go, so
// "/var/tmp//" gives "/var/tmp", while a lone "/" stays.
std::string temporaryBase()
{
    const char* base = std::getenv("TMPDIR");
    std::string directory = base && *base == '/' ? base : "/tmp";
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    return directory;
}

// The name a copy gets: the last component of the member's name as people read it, or "book" where that
// leaves nothing a file could be named.
std::string copyName(std::string_view memberPath)
{
    // displayPath() leaves the archive's part unchanged and puts one slash after it, so skipping
    // its length plus one leaves just the decoded member name.
    const std::string shown = displayPath(memberPath);
    std::string name(memberLastName(shown.substr(splitMemberPath(memberPath).archive.size() + 1)));
    if (name.empty() || name == "." || name == "..")
        name = "book";
    return name;
}

// write() may take fewer bytes than it was given, so the rest is offered again until none is left,
// and a call interrupted by a signal is repeated.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

// The copies live only as long as this object. The error_code overload keeps a failed removal from
// throwing out of the destructor.
MemberCopies::~MemberCopies()
{
    if (!m_directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
}

// Returns the copy's path, or an empty string when it fails. The member is found and its stream
// opened before anything is made on disk.
std::string MemberCopies::copy(std::string_view memberPath, std::string& reason)
{
    const MemberPathParts parts = splitMemberPath(memberPath);
    int systemError = 0;
    const auto archive = ZipArchive::open(std::string(parts.archive), reason, systemError);
    if (!archive)
        return {};
    ZipArchive::Member member;
    if (!archive->find(parts.member, member)) {
        reason = "the archive holds no such member";
        return {};
    }
    const auto stream = archive->openMember(member);
    if (!stream) {
        reason = member.encrypted ? "the member is encrypted" : "the member cannot be read";
        return {};
    }

    // Made at the first copy and shared by later ones. mkdtemp() rewrites the X's in place, and
    // m_directory is set only on success, so a failure leaves it empty and the next call tries
    // again.
    if (m_directory.empty()) {
        std::string pattern = temporaryBase() + "/vellora-books-XXXXXX";
        // mkdtemp makes it 0700, the user's alone.
        if (!::mkdtemp(pattern.data())) {
            reason = std::strerror(errno);
            return {};
        }
        m_directory = std::move(pattern);
    }
    // A directory of its own for each copy, so that two members of one name never meet.
    const std::string holder = m_directory + "/" + std::to_string(++m_copies);
    // The counter has already moved on, so a copy that fails from here uses up its number and the
    // next one gets a fresh directory.
    if (::mkdir(holder.c_str(), 0700) != 0) {
        reason = std::strerror(errno);
        return {};
    }
    const std::string path = holder + "/" + copyName(memberPath);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        reason = std::strerror(errno);
        return {};
    }
    std::uint64_t copied = 0;
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const std::int64_t got = stream->read(buffer, sizeof buffer);
        if (got < 0) {
            reason = "the member is damaged";
            ok = false;
            break;
        }
        if (got == 0)
            break;
        copied += static_cast<std::uint64_t>(got);
        // Counts the bytes really inflated, and does so before they are written, so the file never
        // grows past the limit; a member of exactly CopyLimit bytes still passes.
        if (copied > CopyLimit) {
            reason = "the member is larger than 1 GiB";
            ok = false;
            break;
        }
        if (!writeAll(fd, buffer, static_cast<std::size_t>(got))) {
            reason = std::strerror(errno);
            ok = false;
            break;
        }
    }
    // close() can report a write error that came late. It runs on failure too, but then the
    // earlier reason is kept.
    if (::close(fd) != 0 && ok) {
        reason = std::strerror(errno);
        ok = false;
    }
    // The partial file goes at once; its numbered directory stays until the destructor.
    if (!ok) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

} // namespace vellora
