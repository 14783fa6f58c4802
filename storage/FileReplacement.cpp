// SPDX-License-Identifier: GPL-3.0-or-later

#include "FileReplacement.h"

#include "InPlaceWrite.h"
#include "RecoveryCopy.h"
#include "catalogue/CatalogueError.h"
#include "files/BackgroundClose.h"
#include "files/FileLock.h"
#include "files/FileSync.h"
#include "files/PathNames.h"
#include "files/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vellora {

namespace {

using Kind = CatalogueError::Kind;

constexpr char kWriteError[] = "Stream write error";
constexpr char kNotRegular[] = "not a regular file";

std::string reasonFor(int error)
{
    // std::generic_category is thread-safe where strerror is not.
    return std::error_code(error, std::generic_category()).message();
}

bool isPermissionError(int error)
{
    return error == EACCES || error == EPERM;
}

// Everything up to and including the last slash; empty for a name in the working directory.
std::string directoryPrefix(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

FileReplacement::FileReplacement(std::string recoveryDirectory)
    : m_recoveryDirectory(std::move(recoveryDirectory))
{
}

FileReplacement::~FileReplacement()
{
    // The descriptors of the files that renames replaced hold their old texts until they close.
    std::vector<FileDescriptor> old;
    for (Prepared& p : m_files) {
        if (p.renamed && p.present.isOpen())
            old.push_back(std::move(p.present));
    }
    closeInBackground(std::move(old));
}

FileReplacement::Prepared FileReplacement::prepareFile(File file, const std::optional<KnownSame>& known)
{
    Prepared p = startFile(std::move(file), true, known);
    if (p.temporary.isOpen())
        finishFile(p, p.file.bytes);
    return p;
}

FileReplacement::Prepared FileReplacement::startFile(File file)
{
    return startFile(std::move(file), false, std::nullopt);
}

void FileReplacement::writeAt(Prepared& p, std::string_view bytes, std::size_t at)
{
    if (!writeAllAt(p.temporary.fd(), bytes.data(), bytes.size(), static_cast<off_t>(at)))
        throw CatalogueError(kWriteError, Kind::WriteFailed, reasonFor(errno));
    // Only a hint that the disk may start on them: the fsync at the end waits for them and tells of any failure.
    ::sync_file_range(
        p.temporary.fd(), static_cast<off_t>(at), static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
}

void FileReplacement::finishFile(Prepared& p, std::string_view bytes, std::size_t writtenFrom, std::size_t writtenTo)
{
    if (writtenFrom > writtenTo || writtenTo > bytes.size())
        throw std::logic_error("a file's bytes written beyond its end");
    p.file.bytes = bytes;
    const int fd = p.temporary.fd();
    if (!writeAllAt(fd, bytes.data(), writtenFrom, 0)
        || !writeAllAt(fd, bytes.data() + writtenTo, bytes.size() - writtenTo, static_cast<off_t>(writtenTo))
        || ::fsync(fd) != 0)
        throw CatalogueError(kWriteError, Kind::WriteFailed, reasonFor(errno));
    reachedSaveStep(SaveStep::TemporaryWritten, p.file.target);
}

FileReplacement::Prepared FileReplacement::startFile(File file, bool mayKeep, const std::optional<KnownSame>& known)
{
    Prepared p;
    p.file = std::move(file);
    const auto cannotCreate = [&p](const std::string& reason) {
        return CatalogueError::cannotCreate(p.file.name, Kind::CannotCreate, reason);
    };
    const std::string& target = p.file.target;

    // What the name stands for now: normally the file the caller holds. If that has gone (its directory removed
    // or renamed, say), a new one is made under the name, but never written in place.
    struct stat locked = {};
    if (p.file.lockedFd >= 0 && ::fstat(p.file.lockedFd, &locked) != 0)
        throw cannotCreate(reasonFor(errno));
    struct stat named;
    const bool there = ::lstat(target.c_str(), &named) == 0;
    if (there && S_ISLNK(named.st_mode) && p.file.replaceLink) {
        // Replaced as if nothing were there: a new file, its mode the one asked for.
    } else if (there) {
        if (!S_ISREG(named.st_mode))
            throw CatalogueError::cannotCreate(p.file.name, Kind::NotRegularFile, kNotRegular);
        // Opening it for writing asks the system itself whether its user may write it (mode, ACLs, a read-only
        // mount): a file that could not be written in place is not replaced by a rename either.
        p.present.reset(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        if (!p.present.isOpen() || ::fstat(p.present.get(), &p.presentInfo) != 0)
            throw cannotCreate(reasonFor(errno));
        p.mayWriteInPlace = p.file.lockedFd < 0 || sameFile(p.presentInfo, locked);
    } else if (errno != ENOENT) {
        throw cannotCreate(reasonFor(errno));
    }
    // What killed saves left goes first, also when there is nothing to write.
    const std::string directory = directoryOf(target);
    const std::string prefix = temporaryPrefix(directory, target.substr(directoryPrefix(target).size()));
    removeStaleTemporaries(directory, prefix);
    if (mayKeep && p.present.isOpen() && p.file.keepWhenSame && holdsAlready(p.file, p.presentInfo, known)) {
        p.same = true;
        return p;
    }
    // mkostemp makes the file 0600; a new file gets the mode asked for, or what the umask leaves of 0666.
    const mode_t mode
        = p.present.isOpen() ? p.presentInfo.st_mode & 07777 : p.file.newMode.value_or(0666 & ~currentUmask());
    if (const int error = p.temporary.create(directoryPrefix(target) + prefix)) {
        if (!(p.mayWriteInPlace && isPermissionError(error)))
            throw cannotCreate(reasonFor(error));
        p.inPlace = true;
        return p;
    }
    if (p.present.isOpen()) {
        // The owner first: a change of owner clears the set-id bits that the mode then puts back. An owner that
        // cannot be kept (a shared file of another user) is kept by writing in place.
        struct stat made;
        if (::fstat(p.temporary.fd(), &made) != 0)
            throw cannotCreate(reasonFor(errno));
        if ((made.st_uid != p.presentInfo.st_uid || made.st_gid != p.presentInfo.st_gid)
            && ::fchown(p.temporary.fd(), p.presentInfo.st_uid, p.presentInfo.st_gid) != 0) {
            const int error = errno;
            p.temporary.discard();
            if (!(p.mayWriteInPlace && isPermissionError(error)))
                throw cannotCreate(reasonFor(error));
            p.inPlace = true;
            return p;
        }
    }
    if (::fchmod(p.temporary.fd(), mode) != 0)
        throw cannotCreate(reasonFor(errno));
    return p;
}

void FileReplacement::add(Prepared file)
{
    m_files.push_back(std::move(file));
}

bool FileReplacement::holdsAlready(const File& file, const struct stat& info, const std::optional<KnownSame>& known)
{
    const std::string_view bytes = file.bytes;
    if (static_cast<std::uint64_t>(info.st_size) != bytes.size())
        return false;
    FileDescriptor fd(::open(file.target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (!fd.isOpen() || ::fstat(fd.get(), &opened) != 0 || !sameFile(opened, info))
        return false;
    std::size_t skipFrom = 0;
    std::size_t skipTo = 0;
    if (known && known->in == std::pair(opened.st_dev, opened.st_ino) && known->from <= known->to
        && known->to <= bytes.size()) {
        skipFrom = known->from;
        skipTo = known->to;
    }
    std::string scratch;
    constexpr std::size_t kPiece = 1 << 20;
    const auto holds = [&](std::size_t from, std::size_t to) {
        for (std::size_t offset = from; offset < to; offset += kPiece) {
            if (!holdsBytesAt(fd.get(), offset, bytes.substr(offset, std::min(kPiece, to - offset)), scratch))
                return false;
        }
        return true;
    };
    return holds(0, skipFrom) && holds(skipTo, bytes.size());
}

bool FileReplacement::holdsBytesAt(int fd, std::size_t at, std::string_view bytes, std::string& scratch)
{
    scratch.resize(bytes.size());
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, scratch.data() + got, bytes.size() - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return std::memcmp(scratch.data(), bytes.data(), bytes.size()) == 0;
}

void FileReplacement::makeRecoveryCopy()
{
    const Prepared* first = nullptr;
    std::vector<RecoveryFileView> views;
    for (const Prepared& p : m_files) {
        if (!p.inPlace || p.same)
            continue;
        if (!first)
            first = &p;
        char real[PATH_MAX];
        if (!::realpath(p.file.target.c_str(), real))
            throw CatalogueError::cannotCreate(
                p.file.name, Kind::CannotCreate, "no recovery copy of it can be made: " + reasonFor(errno));
        // What the copy replaces, so that a later change of the file in place is never overwritten from it.
        std::optional<OldFile> old;
        FileDescriptor reading(::open(p.file.target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info;
        if (reading.isOpen() && ::fstat(reading.get(), &info) == 0 && sameFile(info, p.presentInfo))
            old = fingerprintOf(reading.get());
        views.push_back({real, static_cast<std::uint64_t>(p.presentInfo.st_ino), p.file.bytes, std::move(old)});
    }
    if (!first)
        return;
    const auto refused = [first](const std::string& why) {
        return CatalogueError::cannotCreate(first->file.name, Kind::CannotCreate,
            "it must be written in place, and no recovery copy of it can be made" + why);
    };
    if (m_recoveryDirectory.empty())
        throw refused(" (there is no home directory)");
    // Named after the first file, the catalogue, whoever of the files is written in place.
    char owner[PATH_MAX];
    if (!::realpath(m_files.front().file.target.c_str(), owner))
        throw refused(": " + reasonFor(errno));
    const std::string path = recoveryCopyPath(m_recoveryDirectory, owner);
    if (const int error = writeRecoveryCopy(path, views)) {
        if (error == EPERM)
            throw refused(" in " + m_recoveryDirectory + ": it is another user's, or others may write it");
        throw refused(" in " + m_recoveryDirectory + ": " + reasonFor(error));
    }
    m_recoveryCopy = path;
    reachedSaveStep(SaveStep::RecoveryCopyWritten, path);
}

void FileReplacement::commit(const std::vector<std::size_t>& order)
{
    if (std::any_of(m_files.begin(), m_files.end(), [](const Prepared& p) { return p.inPlace && !p.same; }))
        makeRecoveryCopy();
    bool keepCopy = false;
    try {
        for (const std::size_t index : order) {
            Prepared& p = m_files.at(index);
            if (p.same)
                continue;
            if (!p.inPlace) {
                if (const int error = p.temporary.renameOnto(p.file.target)) {
                    // A sticky directory lets its users make files but not rename over another user's.
                    p.temporary.discard();
                    if (!(p.mayWriteInPlace && isPermissionError(error)))
                        throw CatalogueError::cannotCreate(p.file.name, Kind::CannotCreate, reasonFor(error));
                    p.inPlace = true;
                    makeRecoveryCopy(); // now with this file too
                } else {
                    syncDirectory(directoryOf(p.file.target));
                    // The new file has been locked since it was made, so a lock passes to it without a moment
                    // unheld.
                    p.replaced = p.temporary.takeFd();
                    p.renamed = true;
                    reachedSaveStep(SaveStep::FileReplaced, p.file.target);
                    continue;
                }
            }
            bool touched = false;
            try {
                writeOver(p.present.get(), p.file.bytes, p.file.target, touched);
            } catch (...) {
                // Once a byte of the old text may be gone, only the copy can make the file whole again.
                keepCopy = touched;
                throw;
            }
            reachedSaveStep(SaveStep::FileReplaced, p.file.target);
        }
    } catch (...) {
        if (!m_recoveryCopy.empty() && !keepCopy)
            removeRecoveryCopy(m_recoveryCopy);
        throw;
    }
    if (!m_recoveryCopy.empty())
        removeRecoveryCopy(m_recoveryCopy);
}

FileDescriptor FileReplacement::takeReplacedDescriptor(std::size_t index)
{
    return std::move(m_files.at(index).replaced);
}

} // namespace vellora
