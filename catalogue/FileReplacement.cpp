// SPDX-License-Identifier: GPL-3.0-or-later

#include "FileReplacement.h"

#include "RecoveryCopy.h"
#include "catalogue/CatalogueError.h"
#include "files/PathNames.h"
#include "files/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vellora {

namespace {

using Kind = CatalogueError::Kind;

constexpr char kWriteError[] = "Stream write error";
constexpr char kNotRegular[] = "not a regular file";
constexpr char kTemporaryMark[] = ".tmp-";
constexpr std::size_t kTemporaryLetters = 6; // what mkostemp puts in place of its XXXXXX
// Files written in place go in pieces of this size, so that a test can stop one between any two.
constexpr std::size_t kPieceBytes = 64 * 1024;
// A replaced file at least this large is closed on a thread of its own (closeInBackground).
constexpr off_t kLargeFile = 4 * 1024 * 1024;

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

std::function<void(SaveStep, const std::string&)>& saveStepHook()
{
    static std::function<void(SaveStep, const std::string&)> hook;
    return hook;
}

bool isTemporaryName(std::string_view name, std::string_view prefix)
{
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
        return false;
    const std::string_view letters = name.substr(prefix.size());
    // Eight letters: the names that saves before mkostemp made.
    if (letters.size() != kTemporaryLetters && letters.size() != 8)
        return false;
    return std::all_of(letters.begin(), letters.end(),
        [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// The piecewise write of writeInPlace; touched says whether a byte of the old text may have been overwritten.
void writeOver(int fd, std::string_view bytes, const std::string& name, bool& touched)
{
    touched = false;
    const auto failed = [](int error) { return CatalogueError(kWriteError, Kind::WriteFailed, reasonFor(error)); };
    struct stat info;
    if (::fstat(fd, &info) != 0)
        throw failed(errno);
    const off_t oldSize = info.st_size;
    const auto newSize = static_cast<off_t>(bytes.size());
    if (newSize > oldSize) {
        if (const int error = ::posix_fallocate(fd, 0, newSize)) {
            // A reservation that failed part-way may have grown the file; it goes back to its old length.
            if (::fstat(fd, &info) == 0 && info.st_size != oldSize && ::ftruncate(fd, oldSize) != 0) {
                // Left longer, the file ends in NUL bytes, which a load passes over: the failure to report is
                // still the reservation's.
            }
            throw failed(error);
        }
    }
    touched = true;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kPieceBytes) {
        const std::size_t piece = std::min(kPieceBytes, bytes.size() - offset);
        if (!writeAllAt(fd, bytes.data() + offset, piece, static_cast<off_t>(offset)))
            throw failed(errno);
        reachedSaveStep(SaveStep::PieceWritten, name);
    }
    if (::ftruncate(fd, newSize) != 0 || ::fsync(fd) != 0)
        throw failed(errno);
}

} // namespace

int lockWithoutWaiting(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

void setSaveStepHookForTesting(std::function<void(SaveStep, const std::string& file)> hook)
{
    saveStepHook() = std::move(hook);
}

void reachedSaveStep(SaveStep step, const std::string& file)
{
    if (const auto& hook = saveStepHook())
        hook(step, file);
}

std::string temporaryPrefix(const std::string& directory, const std::string& baseName)
{
    long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    const std::size_t suffix = sizeof(kTemporaryMark) - 1 + kTemporaryLetters;
    const std::size_t room = static_cast<std::size_t>(limit) > suffix ? static_cast<std::size_t>(limit) - suffix : 0;
    std::size_t keep = std::min(baseName.size(), room);
    while (keep > 0 && keep < baseName.size() && (static_cast<unsigned char>(baseName[keep]) & 0xC0) == 0x80)
        --keep;
    return baseName.substr(0, keep) + kTemporaryMark;
}

void removeStaleTemporaries(const std::string& directory, const std::string& prefix)
{
    struct CloseDir
    {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, CloseDir> dir(::opendir(directory.c_str()));
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir.get());
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (isTemporaryName(entry->d_name, prefix))
            names.emplace_back(entry->d_name);
    }
    for (const std::string& name : names) {
        struct stat named;
        if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode))
            continue;
        FileDescriptor file(::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened;
        if (!file.isOpen() || ::fstat(file.get(), &opened) != 0 || !sameFile(named, opened)
            || lockWithoutWaiting(file.get(), LOCK_EX) != 0)
            continue;
        // Looked up again under the lock: the name must still be the file that was found unlocked.
        if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, opened))
            ::unlinkat(dirFd, name.c_str(), 0);
    }
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : m_fd(std::move(other.m_fd))
    , m_path(std::exchange(other.m_path, std::string()))
{
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept
{
    if (this != &other) {
        discard();
        m_fd = std::move(other.m_fd);
        m_path = std::exchange(other.m_path, std::string());
    }
    return *this;
}

int TemporaryFile::create(const std::string& pathPrefix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = pathPrefix + std::string(kTemporaryLetters, 'X');
        FileDescriptor fd(::mkostemp(path.data(), O_CLOEXEC));
        if (!fd.isOpen()) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        struct stat made;
        struct stat named;
        // A save that cleared stale files in the instant before this lock may have taken this one: its name then
        // stands for nothing, or for another file, and a fresh one is made.
        if (lockWithoutWaiting(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &made) != 0
            || ::lstat(path.c_str(), &named) != 0 || !sameFile(made, named))
            continue;
        m_fd.reset(fd.release());
        m_path = std::move(path);
        return 0;
    }
    return EEXIST;
}

int TemporaryFile::renameOnto(const std::string& target)
{
    if (::rename(m_path.c_str(), target.c_str()) != 0)
        return errno;
    m_path.clear();
    return 0;
}

int TemporaryFile::publishWithoutReplacing(const std::string& target)
{
    // A hard link never replaces a name; where the file system has none (FAT, say), a rename that is told not
    // to replace, and where that is not known either, a look before the rename (another save of this catalogue
    // cannot come between the two: the caller holds its lock).
    if (::link(m_path.c_str(), target.c_str()) == 0) {
        ::unlink(m_path.c_str());
        m_path.clear();
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        m_path.clear();
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat there;
    if (::lstat(target.c_str(), &there) == 0)
        return EEXIST;
    return renameOnto(target);
}

void TemporaryFile::discard()
{
    m_fd.reset();
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    m_path.clear();
}

void closeInBackground(std::vector<FileDescriptor> descriptors)
{
    // A small file is freed at once: a thread would cost more than its close.
    std::vector<FileDescriptor> large;
    for (FileDescriptor& fd : descriptors) {
        struct stat info;
        if (fd.isOpen() && ::fstat(fd.get(), &info) == 0 && info.st_size >= kLargeFile)
            large.push_back(std::move(fd));
    }
    descriptors.clear();
    if (large.empty())
        return;
    try {
        std::thread([closing = std::move(large)] {}).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the descriptors close here, when the vector goes.
    }
}

mode_t currentUmask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

void syncDirectory(const std::string& directory)
{
    FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isOpen())
        ::fsync(dir.get());
}

void writeInPlace(int fd, std::string_view bytes, const std::string& name)
{
    bool touched = false;
    writeOver(fd, bytes, name, touched);
}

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

FileReplacement::Prepared FileReplacement::startFile(
    File file, bool mayKeep, const std::optional<KnownSame>& known)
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
    if (::lstat(target.c_str(), &named) == 0) {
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

bool FileReplacement::holdsAlready(
    const File& file, const struct stat& info, const std::optional<KnownSame>& known)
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
        views.push_back({real, static_cast<std::uint64_t>(p.presentInfo.st_ino), p.file.bytes});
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
    if (const int error = writeRecoveryCopy(path, views))
        throw refused(" in " + m_recoveryDirectory + ": " + reasonFor(error));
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
