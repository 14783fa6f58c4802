#include "catalogue/CatalogueFile.h"

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/CatalogueText.h"
#include "files/FileDescriptor.h"
#include "files/PathNames.h"
#include "files/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

using Kind = CatalogueError::Kind;

constexpr char kWriteError[] = "Stream write error";
constexpr char kInUse[] = "another process is using it";
constexpr char kNotRegular[] = "not a regular file";
constexpr char kTemporaryMark[] = ".tmp-";
constexpr std::size_t kTemporaryLetters = 6; // what mkostemp puts in place of its XXXXXX

std::string reasonFor(int error)
{
    // std::generic_category is thread-safe where strerror is not.
    return std::error_code(error, std::generic_category()).message();
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// flock locks belong to the open file description, so another copy of the program (or a second open() in this
// one) that holds the lock makes this fail at once instead of waiting.
int lockWithoutWaiting(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

bool isInUse(int error)
{
    return error == EWOULDBLOCK || error == EAGAIN;
}

// Everything up to and including the last slash; empty for a name in the working directory.
std::string directoryPrefix(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a name stands for, with symbolic links at its end followed, a dangling one included: a save then
// replaces (and a create makes) the file the link points to, and the link itself survives. Returns 0 or the
// errno that stopped the walk.
int resolveTarget(const std::string& fileName, std::string& target)
{
    target = fileName;
    for (int hop = 0; hop < 40; ++hop) { // the kernel's own limit on links in a row
        struct stat info;
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return 0; // what is there, or why nothing is, is for the open that follows to find
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0)
            return errno;
        if (static_cast<std::size_t>(length) >= link.size())
            return ENAMETOOLONG;
        link.resize(static_cast<std::size_t>(length));
        if (link.empty())
            return ENOENT;
        target = link.front() == '/' ? link : directoryPrefix(target) + link;
    }
    return ELOOP;
}

std::function<void()>& beforeLockHook()
{
    static std::function<void()> hook;
    return hook;
}

struct LockedFile
{
    FileDescriptor fd;
    std::string target;
    bool created = false;
};

// Opens the catalogue and locks it. The lock is only worth anything on the file the name still stands for once
// it is held: a save elsewhere may have renamed a new file over the name between the open and the lock, and the
// old one then locks nobody out. So the name is looked up again under the lock, and the whole step retried until
// the two agree.
LockedFile openLocked(const std::string& fileName, CatalogueFile::Access access, bool create)
{
    const auto cannotOpen = [&fileName](const std::string& reason) {
        return CatalogueError::cannotOpen(fileName, Kind::CannotOpen, reason);
    };
    const auto inUse = [&fileName] { return CatalogueError::cannotOpen(fileName, Kind::InUse, kInUse); };
    const auto notRegular
        = [&fileName] { return CatalogueError::cannotOpen(fileName, Kind::NotRegularFile, kNotRegular); };
    const int operation = access == CatalogueFile::Access::Exclusive ? LOCK_EX : LOCK_SH;
    for (int attempt = 0; attempt < 100; ++attempt) {
        LockedFile file;
        if (const int error = resolveTarget(fileName, file.target))
            throw cannotOpen(reasonFor(error));
        struct stat named;
        if (::stat(file.target.c_str(), &named) == 0) {
            // Checked before the open, so that a device is never opened (opening one may rewind a tape or wait
            // for a modem), and the open does not block, so that a FIFO put there in between cannot hang it.
            if (!S_ISREG(named.st_mode))
                throw notRegular();
            file.fd.reset(::open(file.target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
            if (!file.fd.isOpen()) {
                if (errno == ENOENT || errno == ELOOP)
                    continue; // replaced or removed since the stat
                throw cannotOpen(reasonFor(errno));
            }
        } else if ((errno == ENOENT || errno == ENOTDIR) && create) {
            file.fd.reset(::open(file.target.c_str(),
                O_RDONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (!file.fd.isOpen()) {
                if (errno == EEXIST)
                    continue; // another process made it first
                throw CatalogueError::cannotCreate(fileName, Kind::CannotCreate, reasonFor(errno));
            }
            file.created = true;
        } else {
            throw cannotOpen(reasonFor(errno));
        }

        if (const auto& hook = beforeLockHook())
            hook();
        if (const int error = lockWithoutWaiting(file.fd.get(), operation))
            throw isInUse(error) ? inUse() : cannotOpen(reasonFor(error));
        struct stat locked;
        if (::fstat(file.fd.get(), &locked) != 0)
            throw cannotOpen(reasonFor(errno));
        if (!S_ISREG(locked.st_mode))
            throw notRegular();
        if (::stat(file.target.c_str(), &named) == 0 && sameFile(named, locked))
            return file;
        // A file made here that lost its name before the lock is no longer ours to remove.
    }
    throw inUse(); // replaced a hundred times in a row: other processes are saving it all along
}

bool readWholeFile(int fd, std::string& contents)
{
    struct stat info = {};
    std::size_t capacity = 64 * 1024;
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        capacity = static_cast<std::size_t>(info.st_size) + 1; // + 1: the read that meets the end needs room
    contents.resize(capacity);
    std::size_t filled = 0;
    for (;;) {
        if (filled == contents.size())
            contents.resize(contents.size() * 2);
        const ssize_t got = ::read(fd, contents.data() + filled, contents.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    contents.resize(filled);
    return true;
}

// Reading the mask through umask() would set it for a moment for every thread of the process.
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

// Temporary files are named after the catalogue, "NAME.tmp-" and six letters, so that a later save can find
// the ones that a killed save left. A long NAME is cut (at a UTF-8 character boundary) so that the whole name
// stays within the directory's name limit.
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

// A live save holds the lock of its temporary file from the moment it is made, so one that can be locked here
// belongs to a save that was killed or is done. Called with the catalogue's own lock held, so no save of this
// catalogue is between making its file and locking it. Best effort: what cannot be removed stays.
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

// The new text's file until it replaces the catalogue: removed again on every path that does not get there.
class TemporaryFile
{
public:
    ~TemporaryFile() { discard(); }

    // Made beside the target, so that the rename stays within one file system, by mkostemp, so that no file
    // already there (or a link planted under the name) is ever written through. Returns 0 or the errno.
    int create(const std::string& pathPrefix)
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
            // A save that cleared stale files in the instant before this lock may have taken this one: its
            // name then stands for nothing, or for another file, and a fresh one is made.
            if (lockWithoutWaiting(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &made) != 0
                || ::lstat(path.c_str(), &named) != 0 || !sameFile(made, named))
                continue;
            m_fd.reset(fd.release());
            m_path = std::move(path);
            return 0;
        }
        return EEXIST;
    }

    int fd() const { return m_fd.get(); }
    // Returns 0 or the errno of the rename.
    int renameOnto(const std::string& target)
    {
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            return errno;
        m_path.clear();
        return 0;
    }
    // The descriptor, which holds the new file's lock, for the caller to keep once the file has its name.
    FileDescriptor takeFd() { return std::move(m_fd); }
    void discard()
    {
        m_fd.reset();
        if (!m_path.empty())
            ::unlink(m_path.c_str());
        m_path.clear();
    }

private:
    FileDescriptor m_fd;
    std::string m_path;
};

void syncDirectory(const std::string& directory)
{
    // The rename is done; a directory that cannot be synced does not undo it, so this is best effort.
    FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isOpen())
        ::fsync(dir.get());
}

bool isPermissionError(int error)
{
    return error == EACCES || error == EPERM;
}

// The last resort where no file can be made or renamed beside the catalogue. The space the new text needs is
// reserved before a byte is written, so a full disk fails here with the old text whole; after that only an I/O
// error or a kill during the write can leave a mix, which is why this is never the first choice.
void writeInPlace(int fd, const CatalogueText& text)
{
    const auto failed = [](int error) { return CatalogueError(kWriteError, Kind::WriteFailed, reasonFor(error)); };
    struct stat info;
    if (::fstat(fd, &info) != 0)
        throw failed(errno);
    const off_t oldSize = info.st_size;
    const auto newSize = static_cast<off_t>(text.size);
    if (newSize > oldSize) {
        if (const int error = ::posix_fallocate(fd, 0, newSize)) {
            // A reservation that failed part-way may have grown the file; it goes back to its old length.
            if (::fstat(fd, &info) == 0 && info.st_size != oldSize)
                static_cast<void>(::ftruncate(fd, oldSize));
            throw failed(error);
        }
    }
    if (!writeAllAt(fd, text.bytes.get(), text.size, 0) || ::ftruncate(fd, newSize) != 0 || ::fsync(fd) != 0)
        throw failed(errno);
}

} // namespace

void CatalogueFile::setBeforeLockHookForTesting(std::function<void()> hook)
{
    beforeLockHook() = std::move(hook);
}

CatalogueFile::CatalogueFile(const std::string& fileName, Access access, IfMissing ifMissing)
    : m_fileName(fileName)
    , m_access(access)
{
    if (ifMissing == IfMissing::Create && access != Access::Exclusive)
        throw std::logic_error("a catalogue file is created only for exclusive access");
    LockedFile file = openLocked(fileName, access, ifMissing == IfMissing::Create);
    m_target = std::move(file.target);
    m_fd = std::move(file.fd);
    m_created = file.created;
}

CatalogueFile::~CatalogueFile()
{
    release();
}

CatalogueFile::CatalogueFile(CatalogueFile&& other) noexcept
    : m_fileName(std::move(other.m_fileName))
    , m_target(std::move(other.m_target))
    , m_fd(std::move(other.m_fd))
    , m_access(other.m_access)
    , m_created(std::exchange(other.m_created, false))
{
}

CatalogueFile& CatalogueFile::operator=(CatalogueFile&& other) noexcept
{
    if (this != &other) {
        release();
        m_fileName = std::move(other.m_fileName);
        m_target = std::move(other.m_target);
        m_fd = std::move(other.m_fd);
        m_access = other.m_access;
        m_created = std::exchange(other.m_created, false);
    }
    return *this;
}

void CatalogueFile::release() noexcept
{
    if (!m_fd.isOpen())
        return;
    if (m_created) {
        // The empty file made only to have something to lock goes again, unless it has become something else.
        struct stat mine;
        struct stat named;
        if (::fstat(m_fd.get(), &mine) == 0 && mine.st_size == 0 && ::lstat(m_target.c_str(), &named) == 0
            && sameFile(mine, named))
            ::unlink(m_target.c_str());
    }
    m_fd.reset();
    m_created = false;
}

void CatalogueFile::load(Catalogue& tree)
{
    if (!isOpen())
        throw std::logic_error("load from a catalogue file that is not open");
    std::string contents;
    bool read = false;
    try {
        read = ::lseek(m_fd.get(), 0, SEEK_SET) == 0 && readWholeFile(m_fd.get(), contents);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    }
    if (!read)
        throw CatalogueError::cannotOpen(m_fileName, Kind::CannotOpen, reasonFor(errno));
    parseCatalogueText(tree, contents);
}

void CatalogueFile::save(const Catalogue& tree)
{
    if (!isOpen() || m_access != Access::Exclusive)
        throw std::logic_error("save to a catalogue file that is not open for exclusive access");
    const auto cannotCreate = [this](const std::string& reason) {
        return CatalogueError::cannotCreate(m_fileName, Kind::CannotCreate, reason);
    };

    // What the name stands for now: normally the locked file. If that has gone (its directory removed or
    // renamed, say), a new one is made under the name, but never written in place.
    struct stat locked;
    if (::fstat(m_fd.get(), &locked) != 0)
        throw cannotCreate(reasonFor(errno));
    FileDescriptor present;
    struct stat presentInfo = {};
    bool isLockedFile = false;
    struct stat named;
    if (::lstat(m_target.c_str(), &named) == 0) {
        if (!S_ISREG(named.st_mode))
            throw CatalogueError::cannotCreate(m_fileName, Kind::NotRegularFile, kNotRegular);
        // Opening it for writing asks the system itself whether its user may write it (mode, ACLs, a read-only
        // mount): a file that could not be written in place is not replaced by a rename either.
        present.reset(::open(m_target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        if (!present.isOpen() || ::fstat(present.get(), &presentInfo) != 0)
            throw cannotCreate(reasonFor(errno));
        isLockedFile = sameFile(presentInfo, locked);
    } else if (errno != ENOENT) {
        throw cannotCreate(reasonFor(errno));
    }

    const CatalogueText text = formatCatalogueText(tree);
    const auto inPlace = [&] {
        writeInPlace(present.get(), text);
        m_created = false;
    };

    const std::string directory = directoryOf(m_target);
    const std::string baseName = m_target.substr(directoryPrefix(m_target).size());
    const std::string prefix = temporaryPrefix(directory, baseName);
    removeStaleTemporaries(directory, prefix);

    TemporaryFile temporary;
    if (const int error = temporary.create(directoryPrefix(m_target) + prefix)) {
        if (isLockedFile && isPermissionError(error))
            return inPlace();
        throw cannotCreate(reasonFor(error));
    }
    if (present.isOpen()) {
        // The owner first: a change of owner clears the set-id bits that the mode then puts back. An owner that
        // cannot be kept (a shared file of another user) is kept by writing in place.
        struct stat made;
        if (::fstat(temporary.fd(), &made) != 0)
            throw cannotCreate(reasonFor(errno));
        if ((made.st_uid != presentInfo.st_uid || made.st_gid != presentInfo.st_gid)
            && ::fchown(temporary.fd(), presentInfo.st_uid, presentInfo.st_gid) != 0) {
            const int error = errno;
            temporary.discard();
            if (isLockedFile && isPermissionError(error))
                return inPlace();
            throw cannotCreate(reasonFor(error));
        }
    }
    // mkostemp makes the file 0600; a new catalogue gets what the umask leaves of 0666, as any new file.
    const mode_t mode = present.isOpen() ? presentInfo.st_mode & 07777 : 0666 & ~currentUmask();
    if (::fchmod(temporary.fd(), mode) != 0)
        throw cannotCreate(reasonFor(errno));
    if (!writeAll(temporary.fd(), text.bytes.get(), text.size) || ::fsync(temporary.fd()) != 0)
        throw CatalogueError(kWriteError, Kind::WriteFailed, reasonFor(errno));
    if (const int error = temporary.renameOnto(m_target)) {
        // A sticky directory lets its users make files but not rename over another user's.
        temporary.discard();
        if (isLockedFile && isPermissionError(error))
            return inPlace();
        throw cannotCreate(reasonFor(error));
    }
    syncDirectory(directory);
    // The new file has been locked since it was made, so the lock passes to it without a moment unheld.
    m_fd = temporary.takeFd();
    m_created = false;
}

void LoadCatalogue(Catalogue& tree, const std::string& fileName)
{
    CatalogueFile(fileName, CatalogueFile::Access::Exclusive).load(tree);
}

void SaveCatalogue(const Catalogue& tree, const std::string& fileName)
{
    CatalogueFile file;
    try {
        file = CatalogueFile(fileName, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Create);
    } catch (const CatalogueError& error) {
        throw error.asSaveFailure(fileName);
    }
    file.save(tree);
}

} // namespace vellora
