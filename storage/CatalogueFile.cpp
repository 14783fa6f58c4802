// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/CatalogueFile.h"

#include "ContentHash.h"
#include "FileReplacement.h"
#include "RecoveryCopy.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"
#include "files/BackgroundClose.h"
#include "files/FileDescriptor.h"
#include "files/FileLock.h"
#include "files/FileSync.h"
#include "files/LinkTarget.h"
#include "files/PathNames.h"
#include "files/ReadAll.h"
#include "storage/CatalogueLocation.h"
#include "storage/CatalogueText.h"
#include "threads/WorkPool.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

using Kind = CatalogueError::Kind;

constexpr char kInUse[] = "another process is using it";
constexpr char kNotRegular[] = "not a regular file";

std::string reasonFor(int error)
{
    // std::generic_category is thread-safe where strerror is not.
    return std::error_code(error, std::generic_category()).message();
}

bool isInUse(int error)
{
    return error == EWOULDBLOCK || error == EAGAIN;
}

std::string unsafeLinkReason(const std::string& link)
{
    return "the link " + link
        + " is not followed: it belongs to another user, who may write the directory that holds it";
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
        FollowedName followed = followLinks(fileName);
        if (!followed.unsafeLink.empty())
            throw CatalogueError::cannotOpen(fileName, Kind::UnsafeLink, unsafeLinkReason(followed.unsafeLink));
        if (followed.error)
            throw cannotOpen(reasonFor(followed.error));
        file.target = std::move(followed.target);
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

// A companion's bytes given while they are still being made: compared with the companion there now as long as
// they are its bytes (a companion that stays is never written), and written to the new temporary file from the
// first that differ on, with those before them. Where the file could only be written in place, nothing is written
// here and the save prepares it whole. The pieces come in order, one after another, one call at a time.
class EarlyCompanion
{
public:
    EarlyCompanion(FileReplacement::File file, bool missing)
        : m_file(std::move(file))
        , m_missing(missing)
    {
    }

    void give(std::size_t at, std::string_view bytes)
    {
        if (!m_started)
            m_from = m_to = at;
        m_started = true;
        if (at != m_to)
            throw std::logic_error("a companion's early bytes out of order");
        m_to += bytes.size();
        if (m_off)
            return;
        if (!m_prepared) {
            if (holdsAlready(at, bytes)) {
                m_pieces.push_back(bytes);
                return;
            }
            m_prepared = FileReplacement::startFile(m_file);
            if (!FileReplacement::hasTemporary(*m_prepared)) {
                m_prepared.reset();
                m_off = true;
                return;
            }
            std::size_t written = m_from;
            for (const std::string_view piece : m_pieces) {
                FileReplacement::writeAt(*m_prepared, piece, written);
                written += piece.size();
            }
            m_pieces.clear();
        }
        FileReplacement::writeAt(*m_prepared, bytes, at);
    }

    // The file prepared with its whole bytes when its temporary file took the early ones; none otherwise.
    std::optional<FileReplacement::Prepared> finish(std::string_view bytes)
    {
        if (!m_prepared)
            return std::nullopt;
        FileReplacement::finishFile(*m_prepared, bytes, m_from, m_to);
        return std::move(m_prepared);
    }

    // When finish gave no file, the bytes that were found already in the file there now: the save's check for a
    // file that stays need not read them again.
    std::optional<FileReplacement::KnownSame> knownSame() const
    {
        if (!m_started || m_off || !m_presentId)
            return std::nullopt;
        return FileReplacement::KnownSame {m_from, m_to, *m_presentId};
    }

private:
    bool holdsAlready(std::size_t at, std::string_view bytes)
    {
        if (m_missing)
            return false;
        if (!m_present.isOpen()) {
            m_present.reset(::open(m_file.target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
            struct stat info;
            if (!m_present.isOpen() || ::fstat(m_present.get(), &info) != 0) {
                m_missing = true;
                return false;
            }
            m_presentId = std::pair(info.st_dev, info.st_ino);
        }
        return FileReplacement::holdsBytesAt(m_present.get(), at, bytes, m_scratch);
    }

    FileReplacement::File m_file;
    bool m_missing;
    bool m_started = false;
    bool m_off = false;
    FileDescriptor m_present;
    std::optional<std::pair<dev_t, ino_t>> m_presentId;
    std::string m_scratch;
    std::vector<std::string_view> m_pieces; // given, and the same as the file's there now
    std::size_t m_from = 0;
    std::size_t m_to = 0;
    std::optional<FileReplacement::Prepared> m_prepared;
};

} // namespace

std::optional<std::string> cannotKeepAt(const std::string& target)
{
    const auto because = [&target](int error) { return std::optional<std::string>(target + ": " + reasonFor(error)); };
    const auto refuses = [](int error) { return error == EACCES || error == EPERM || error == EROFS; };
    struct stat info;
    if (::lstat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return std::nullopt; // never replaced: the save refuses it and says so
        // Opening it for writing asks the system itself, as the save does (mode, ACLs, a read-only mount).
        const FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.isOpen() || !refuses(errno))
            return std::nullopt;
        return because(errno);
    }
    if (errno != ENOENT) // ENOTDIR: a file stands where a directory on the way would be
        return refuses(errno) || errno == ENOTDIR ? because(errno) : std::nullopt;
    // Missing: it is made if a file can be made in its directory.
    if (::faccessat(AT_FDCWD, directoryOf(target).c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return std::nullopt;
    return refuses(errno) || errno == ENOENT ? because(errno) : std::nullopt;
}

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
    , m_stamp(other.m_stamp)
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
        m_stamp = other.m_stamp;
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

void CatalogueFile::load(Catalogue& tree, const PathFeedFor& feedFor)
{
    if (!isOpen())
        throw std::logic_error("load from a catalogue file that is not open");
    ReadBytes contents;
    bool read = false;
    try {
        read = ::lseek(m_fd.get(), 0, SEEK_SET) == 0 && readAll(m_fd.get(), contents);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    }
    if (!read)
        throw CatalogueError::cannotOpen(m_fileName, Kind::CannotOpen, reasonFor(errno));
    loadFrom(tree, contents.view(), feedFor);
}

void CatalogueFile::loadFrom(Catalogue& tree, std::string_view contents, const PathFeedFor& feedFor)
{
    m_stamp = {contents.size(), contentHash(contents), 0};
    try {
        parseCatalogueText(tree, contents, feedFor ? feedFor(m_stamp) : nullptr);
    } catch (...) {
        m_stamp.nodes = tree.nodeCount();
        throw;
    }
    m_stamp.nodes = tree.nodeCount();
}

SaveResult CatalogueFile::save(const Catalogue& tree, const SaveRequest& request)
{
    if (!isOpen() || m_access != Access::Exclusive)
        throw std::logic_error("save to a catalogue file that is not open for exclusive access");

    // The companion is made and written to its temporary file on a thread of its own meanwhile: the two files
    // take about as long as the longer of them.
    struct Companion
    {
        std::string name;
        std::string target;
        bool missing = false;
        mode_t mode = 0;
        CompanionText text;
        std::optional<FileReplacement::Prepared> prepared;
        std::exception_ptr failure;
    };
    std::optional<Companion> companion;
    SaveResult result;
    if (request.companion) {
        companion.emplace();
        // Never through a link: one in its place is replaced by the rename, or refused where it cannot be (another
        // user's in a sticky directory), so that no file it points to is ever written.
        const auto place = [&companion](std::string name) {
            companion->target = name;
            companion->name = std::move(name);
        };
        place(m_target + request.companion->suffix);
        result.companion = SaveResult::Companion::Beside;
        const std::string& elsewhere = request.companion->elsewhere;
        if (!elsewhere.empty()) {
            if (const std::optional<std::string> besideWhy = cannotKeepAt(companion->target)) {
                std::optional<std::string> elsewhereWhy;
                try {
                    ensureCatalogueDirectory(elsewhere);
                    struct stat directory;
                    if (::stat(directoryOf(elsewhere).c_str(), &directory) == 0 && !trustedCopyDirectory(directory))
                        elsewhereWhy = directoryOf(elsewhere) + ": it is another user's, or others may write it";
                    else
                        elsewhereWhy = cannotKeepAt(elsewhere);
                } catch (const std::system_error& error) {
                    elsewhereWhy = elsewhere + ": " + error.what();
                }
                if (!elsewhereWhy) {
                    place(elsewhere);
                    result.companion = SaveResult::Companion::Elsewhere;
                } else if (request.companion->mayBeLeftOut) {
                    result = {SaveResult::Companion::LeftOut, *besideWhy + "; " + *elsewhereWhy};
                    companion.reset();
                }
                // Otherwise it is saved beside the catalogue, which fails and says why.
            }
        }
    }
    if (companion) {
        struct stat info;
        companion->missing = ::lstat(companion->target.c_str(), &info) != 0 && errno == ENOENT;
        // A new one gets the catalogue's own permissions: it tells as much about the books as the catalogue.
        companion->mode = (::stat(m_target.c_str(), &info) == 0 ? info.st_mode : 0666 & ~currentUmask()) & 0666;
    }

    std::promise<CatalogueStamp> stampMade;
    std::shared_future<CatalogueStamp> stamp = stampMade.get_future().share();
    std::future<void> worker;
    if (companion) {
        worker = runAside([&companion, &stamp, &request] {
            try {
                EarlyCompanion early({companion->name, companion->target, {}, -1, companion->mode, true, true},
                    companion->missing);
                companion->text = request.companion->text([&stamp] { return stamp.get(); },
                    [&early](std::size_t at, std::string_view bytes) { early.give(at, bytes); });
                if (!(companion->text.holdsNothing && companion->missing)) {
                    companion->prepared = early.finish(companion->text.view());
                    // A companion that holds its new bytes already (nothing it tells of changed) stays.
                    if (!companion->prepared)
                        companion->prepared = FileReplacement::prepareFile(
                            {companion->name, companion->target, companion->text.view(), -1, companion->mode, true, true},
                            early.knownSame());
                }
            } catch (...) {
                companion->failure = std::current_exception();
            }
        });
    }
    // Joined on every way out; a companion still waiting for the stamp is told there is none.
    struct Joiner
    {
        std::future<void>& worker;
        std::promise<CatalogueStamp>& stampMade;
        bool told = false;
        ~Joiner()
        {
            if (!told)
                stampMade.set_exception(std::make_exception_ptr(std::runtime_error("the catalogue was not saved")));
            if (worker.valid())
                worker.wait();
        }
    } joiner {worker, stampMade};

    const CatalogueText text = formatCatalogueText(tree);
    const CatalogueStamp made {text.size, contentHash(text.view()), tree.nodeCount()};
    stampMade.set_value(made);
    joiner.told = true;
    FileReplacement replacement(request.recoveryDirectory.value_or(userDataDirectory()));
    replacement.prepare({m_fileName, m_target, text.view(), m_fd.get(), std::nullopt});
    std::vector<std::size_t> order {0};
    if (worker.valid())
        worker.get();
    if (companion && companion->failure)
        std::rethrow_exception(companion->failure);
    if (companion && !companion->prepared)
        result.companion = SaveResult::Companion::None; // nothing to write, and none there
    if (companion && companion->prepared) {
        replacement.add(std::move(*companion->prepared));
        // The companion first: a kill between the two leaves the old catalogue with the new companion, whose
        // stamp then names another text (see PathsFile.h), never the new catalogue with an old one.
        order = {1, 0};
    }
    replacement.commit(order);
    if (FileDescriptor renamed = replacement.takeReplacedDescriptor(0); renamed.isOpen()) {
        std::vector<FileDescriptor> old;
        old.push_back(std::move(m_fd));
        m_fd = std::move(renamed);
        closeInBackground(std::move(old));
    }
    m_created = false;
    m_stamp = made;
    // One saved beside the catalogue, or none needed, leaves none elsewhere that would tell of an older tree.
    if (request.companion && !request.companion->elsewhere.empty()
        && (result.companion == SaveResult::Companion::Beside || result.companion == SaveResult::Companion::None)
        && ::unlink(request.companion->elsewhere.c_str()) == 0)
        syncDirectory(directoryOf(request.companion->elsewhere));
    return result;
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
