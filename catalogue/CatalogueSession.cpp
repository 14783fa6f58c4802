// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/CatalogueSession.h"

#include "FileReplacement.h"
#include "RecoveryCopy.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueLocation.h"
#include "files/FileDescriptor.h"
#include "files/PathNames.h"
#include "files/WriteAll.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

using Kind = CatalogueError::Kind;

// The backup names, first to last: "Vellora.dat.bak", "Vellora.dat.1.bak", ...
std::string backupName(const std::string& fileName, int number)
{
    return number == 0 ? fileName + ".bak" : fileName + "." + std::to_string(number) + ".bak";
}

std::string reasonFor(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

std::string realPathOf(const std::string& path)
{
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? std::string(real) : std::string();
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.isOpen())
        return std::nullopt;
    std::string contents;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return contents;
        contents.append(buffer, static_cast<std::size_t>(got));
    }
}

// Keeps what source holds under its first free backup name. The copy is made under a temporary name beside it,
// named as the catalogue's temporary files are so that a later save removes one a kill left, synced, and then
// given the backup's name, never one that a file has already. Nothing to keep (gone, empty): nothing is made.
void keepBackupOf(const std::string& source)
{
    FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!from.isOpen()) {
        if (errno == ENOENT)
            return; // gone meanwhile: nothing left to keep
        throw CatalogueError::cannotOpen(source, Kind::CannotOpen, reasonFor(errno));
    }
    struct stat info = {};
    if (::fstat(from.get(), &info) != 0)
        throw CatalogueError::cannotOpen(source, Kind::CannotOpen, reasonFor(errno));
    if (!S_ISREG(info.st_mode))
        throw CatalogueError::cannotOpen(source, Kind::NotRegularFile);
    if (info.st_size == 0)
        return; // an empty file holds nothing to lose

    const std::string first = backupName(source, 0);
    const auto cannotCreate = [](const std::string& name, int error) {
        return CatalogueError::cannotCreate(name, Kind::CannotCreate, reasonFor(error));
    };
    const std::string directory = directoryOf(source);
    const std::string prefix = temporaryPrefix(directory, source.substr(source.rfind('/') + 1));
    TemporaryFile copy;
    if (const int error = copy.create(source.rfind('/') == std::string::npos ? prefix : joinPath(directory, prefix)))
        throw cannotCreate(first, error);
    if (::fchmod(copy.fd(), info.st_mode & 0666) != 0)
        throw cannotCreate(first, errno);
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw CatalogueError::cannotOpen(source, Kind::CannotOpen, reasonFor(errno));
        if (got == 0)
            break;
        if (!writeAll(copy.fd(), buffer, static_cast<std::size_t>(got)))
            throw cannotCreate(first, errno);
        reachedSaveStep(SaveStep::PieceWritten, first);
    }
    if (::fsync(copy.fd()) != 0)
        throw cannotCreate(first, errno);
    for (int number = 0; number < 10000; ++number) {
        const std::string backup = backupName(source, number);
        const int error = copy.publishWithoutReplacing(backup);
        if (error == 0) {
            syncDirectory(directory);
            return;
        }
        if (error != EEXIST)
            throw cannotCreate(backup, error);
    }
    throw cannotCreate(backupName(source, 9999), EEXIST);
}

} // namespace

CatalogueSession::CatalogueSession(std::string fileName, std::optional<std::string> recoveryDirectory)
    : m_fileName(std::move(fileName))
    , m_recoveryDirectory(recoveryDirectory ? std::move(*recoveryDirectory) : userDataDirectory())
{
}

void CatalogueSession::open(Catalogue& tree, CatalogueFile::Access access, CatalogueFile::IfMissing ifMissing)
{
    if (m_use != Use::Unopened)
        throw std::logic_error("a catalogue session is opened once");
    m_use = Use::Command;
    m_access = access;
    try {
        m_file = CatalogueFile(m_fileName, access, ifMissing);
        loadHeld(tree);
    } catch (...) {
        close();
        throw;
    }
}

void CatalogueSession::hold()
{
    m_file = CatalogueFile(m_fileName, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Create);
}

void CatalogueSession::openForRun(Catalogue& tree)
{
    if (m_use != Use::Unopened)
        throw std::logic_error("a catalogue session is opened once");
    m_use = Use::Run;
    m_access = CatalogueFile::Access::Exclusive;
    try {
        hold();
    } catch (const CatalogueError& error) {
        switch (error.kind()) {
        case Kind::InUse:
        case Kind::NotRegularFile:
        case Kind::UnsafeLink:
            // Never opened (a device or FIFO is refused before any open), and never to be replaced.
            m_refusal = error;
            break;
        case Kind::CannotCreate:
            // Missing and cannot be made now, its directory perhaps with it; the save makes and says why.
            m_holdAtSave = true;
            break;
        default:
            m_mustKeep = true; // there, and cannot be opened: unreadable
            break;
        }
        return;
    }
    try {
        loadHeld(tree);
    } catch (...) {
        // Whatever the load built before it failed stays in the tree, without a word to the user.
        m_mustKeep = true;
    }
}

void CatalogueSession::loadHeld(Catalogue& tree)
{
    std::optional<std::string> catalogue;
    std::optional<std::string> paths;
    recover(catalogue, paths);
    // The paths files (beside the catalogue, and the one kept in the data directory when none could be kept
    // there) are read from the disk on a thread of their own while the catalogue is read.
    struct Found
    {
        PathsFileRead beside;
        PathsFileRead elsewhere;
    };
    std::future<Found> read = std::async(std::launch::async,
        [target = m_file.target(), elsewhere = pathsElsewhere(), recovered = std::move(paths),
            recoveredFrom = m_pathsSource]() mutable {
            Found found;
            if (recovered) {
                found.beside.status = PathsFileRead::Status::Read;
                found.beside.name = recoveredFrom;
                found.beside.bytes = std::move(*recovered);
                return found;
            }
            found.beside = readPathsFile(target);
            if (!elsewhere.empty())
                found.elsewhere = readPathsFileNamed(elsewhere);
            return found;
        });
    // Of the two, the one written with the catalogue being loaded; else the one beside it, if there is one.
    const auto choose = [](Found& found, const CatalogueStamp& loading) {
        const auto matches = [&loading](const PathsFileRead& file) {
            if (file.status != PathsFileRead::Status::Read)
                return false;
            const std::optional<CatalogueStamp> stamp = pathsFileStamp(file.bytes);
            return stamp && stamp->size == loading.size && stamp->hash == loading.hash;
        };
        if (matches(found.beside))
            return std::move(found.beside);
        if (matches(found.elsewhere) || found.beside.status == PathsFileRead::Status::Missing)
            return std::move(found.elsewhere);
        return std::move(found.beside);
    };
    // Once read, the file is checked whole on a thread of its own again, while its paths go to the nodes.
    std::optional<PathsFileRead> pathsFile;
    std::shared_future<bool> whole;
    const auto pathsRead = [&](const CatalogueStamp& loading) -> const PathsFileRead& {
        if (!pathsFile) {
            Found found = read.get();
            pathsFile = choose(found, loading);
            if (pathsFile->status != PathsFileRead::Status::Missing)
                m_pathsSource = pathsFile->name;
            const bool readWhole = pathsFile->status == PathsFileRead::Status::Read;
            whole = std::async(
                readWhole ? std::launch::async : std::launch::deferred, [&bytes = pathsFile->bytes, readWhole] {
                    return readWhole && isWholePathsFile(bytes);
                }).share();
        }
        return *pathsFile;
    };
    const auto checked = [&] { return CheckedPaths {pathsRead(m_file.stamp()), whole.get()}; };
    // A paths file saved with the very text read gives the nodes their paths as they are made; any other is
    // matched to the tree once it is built.
    std::optional<PathsFeed> feed;
    const auto feedFor = [&](const CatalogueStamp& loading) -> NodePathFeed* {
        const PathsFileRead& found = pathsRead(loading);
        if (found.status != PathsFileRead::Status::Read)
            return nullptr;
        feed.emplace(found.bytes, loading, [&whole] { return whole.get(); });
        return feed->matches() ? &*feed : nullptr;
    };
    // One reset for the catalogue and its paths, so that a view hears of the whole load at once.
    Catalogue::ResetScope reset(tree);
    if (!m_file.created()) {
        try {
            if (catalogue)
                m_file.loadFrom(tree, *catalogue, feedFor);
            else
                m_file.load(tree, feedFor);
        } catch (...) {
            // The nodes read before the fault keep the paths that the rule can give them.
            loadPaths(tree, checked(), feed ? &*feed : nullptr, false);
            throw;
        }
    }
    loadPaths(tree, checked(), feed ? &*feed : nullptr, true);
}

void CatalogueSession::loadPaths(Catalogue& tree, const CheckedPaths& checked, const PathsFeed* feed, bool loaded)
{
    const PathsFileRead& read = checked.read;
    switch (read.status) {
    case PathsFileRead::Status::Read:
        if (feed && feed->matches() && !feed->stopped() && checked.whole && (feed->gaveAll() || !loaded)) {
            // Given as the nodes were made; a load cut short keeps those its nodes took.
            m_pathsLoaded = PathsLoad {PathsLoad::From::Stamp, feed->given(), 0};
            m_mustKeepPaths = false;
            break;
        }
        m_pathsLoaded = applyWholePaths(tree, m_file.stamp(), read.bytes, checked.whole);
        m_mustKeepPaths = m_pathsLoaded.from == PathsLoad::From::Damaged;
        break;
    case PathsFileRead::Status::Unreadable:
        m_mustKeepPaths = true;
        break;
    case PathsFileRead::Status::Missing:
    case PathsFileRead::Status::NotRegularFile: // never read nor replaced: a save fails on it
    case PathsFileRead::Status::UnsafeLink:
        break;
    }
}

void CatalogueSession::recover(std::optional<std::string>& catalogue, std::optional<std::string>& paths)
{
    if (m_recoveryDirectory.empty() || !m_file.isOpen())
        return;
    const std::string real = realPathOf(m_file.target());
    if (real.empty())
        return;
    const std::string copyPath = recoveryCopyPath(m_recoveryDirectory, real);
    bool damaged = false;
    std::optional<RecoveryCopy> copy = readRecoveryCopy(copyPath, damaged);
    if (damaged) {
        m_notice = m_fileName + ": the recovery copy " + copyPath + " cannot be read whole; it is left as it is";
        m_noticeParts = {Notice::Kind::CopyUnreadable, copyPath, {}};
        return;
    }
    if (!copy)
        return;

    // Only the files it names that are still the files it was made for: a catalogue replaced since (another
    // program's save, a backup put back) is never written from it.
    struct stat held = {};
    const bool holding = ::fstat(m_file.descriptor(), &held) == 0;
    const std::string pathsReal = realPathOf(m_file.target() + kPathsSuffix);
    const std::string elsewhereReal = realPathOf(pathsElsewhere());
    std::vector<const RecoveryCopy::File*> applying;
    const RecoveryCopy::File* ofCatalogue = nullptr;
    const RecoveryCopy::File* ofPaths = nullptr;
    for (const RecoveryCopy::File& file : copy->files) {
        if (file.path == real && holding && static_cast<std::uint64_t>(held.st_ino) == file.inode) {
            ofCatalogue = &file;
        } else if ((!pathsReal.empty() && file.path == pathsReal)
            || (!elsewhereReal.empty() && file.path == elsewhereReal)) {
            struct stat there = {};
            if (::stat(file.path.c_str(), &there) == 0 && static_cast<std::uint64_t>(there.st_ino) == file.inode)
                ofPaths = &file;
        }
    }
    if (!ofCatalogue && !ofPaths) {
        m_notice = m_fileName + ": the recovery copy " + copyPath
            + " is of files that are there no more; it is left "
              "as it is";
        m_noticeParts = {Notice::Kind::CopyOfOtherFiles, copyPath, {}};
        return;
    }
    if (ofCatalogue)
        applying.push_back(ofCatalogue);
    if (ofPaths)
        applying.push_back(ofPaths);

    if (m_access == CatalogueFile::Access::Exclusive) {
        std::string failure;
        bool rewritten = false;
        for (const RecoveryCopy::File* file : applying) {
            const std::optional<std::string> now = readWholeFile(file->path);
            if (now && *now == file->bytes)
                continue; // whole already: the kill came after its write
            if (std::string why = rewriteInPlace(file->path, file->inode, file->bytes); !why.empty()) {
                failure = file->path + ": " + why;
                break;
            }
            rewritten = true;
        }
        if (failure.empty()) {
            removeRecoveryCopy(copyPath);
            if (rewritten) {
                m_notice = m_fileName + ": an interrupted save was finished from its recovery copy";
                m_noticeParts = {Notice::Kind::SaveFinished, copyPath, {}};
            }
            return;
        }
        m_notice = m_fileName + ": an interrupted save could not be finished from its recovery copy " + copyPath + " ("
            + failure + "); the catalogue was read from the copy, which is kept";
        m_noticeParts = {Notice::Kind::SaveNotFinished, copyPath, failure};
    } else {
        m_notice = m_fileName + ": an interrupted save was read from its recovery copy " + copyPath
            + ", which the next command that writes the catalogue finishes";
        m_noticeParts = {Notice::Kind::ReadFromCopy, copyPath, {}};
    }
    if (ofCatalogue)
        catalogue = ofCatalogue->bytes;
    if (ofPaths) {
        paths = ofPaths->bytes;
        m_pathsSource = ofPaths->path;
    }
}

void CatalogueSession::keepBackups()
{
    if (m_mustKeep) {
        keepBackupOf(m_fileName);
        m_mustKeep = false;
    }
    if (m_mustKeepPaths && m_file.isOpen()) {
        keepBackupOf(m_pathsSource.empty() ? m_file.target() + kPathsSuffix : m_pathsSource);
        m_mustKeepPaths = false;
    }
}

std::string CatalogueSession::pathsElsewhere() const
{
    if (m_recoveryDirectory.empty() || !m_file.isOpen())
        return {};
    const std::string real = realPathOf(m_file.target());
    return real.empty() ? std::string() : pathsElsewherePath(m_recoveryDirectory, real);
}

void CatalogueSession::store(const Catalogue& tree)
{
    // Where the paths can be kept neither beside the catalogue nor in the data directory, the catalogue is
    // still saved: losing the books' paths is better than losing the books.
    const CompanionFile paths {kPathsSuffix, pathsElsewhere(), true,
        [&tree](const std::function<CatalogueStamp()>& awaitCatalogue, const CompanionFile::Early& early) {
            PathsText text = encodePaths(tree, early);
            sealPaths(text, awaitCatalogue());
            return CompanionText {std::move(text.bytes), text.size, text.entries == 0};
        }};
    m_saveNotice.clear();
    m_lastSave = m_file.save(tree, {&paths, m_recoveryDirectory});
    if (m_lastSave.companion == SaveResult::Companion::LeftOut) {
        m_saveNotice = m_fileName + ": the books' paths were not kept (" + m_lastSave.why
            + "); the catalogue was saved without them";
    }
    if (m_lastSave.companion != SaveResult::Companion::None && m_lastSave.companion != SaveResult::Companion::LeftOut)
        m_pathsSource.clear(); // what was read is replaced, or left behind as out of date
}

std::optional<std::string> CatalogueSession::pathsKeptNowhere() const
{
    if (!m_file.isOpen())
        return std::nullopt;
    const std::optional<std::string> beside = cannotKeepAt(m_file.target() + kPathsSuffix);
    const std::string elsewhere = pathsElsewhere();
    if (!beside || elsewhere.empty())
        return beside;
    // The data directory is made at the save when it is missing: what counts then is where it would be made.
    std::string at = elsewhere;
    struct stat info;
    while (::lstat(directoryOf(at).c_str(), &info) != 0 && errno == ENOENT && directoryOf(at) != at)
        at = directoryOf(at);
    const std::optional<std::string> there = cannotKeepAt(at);
    if (!there)
        return std::nullopt;
    return *beside + "; " + *there;
}

void CatalogueSession::save(const Catalogue& tree)
{
    switch (m_use) {
    case Use::Run:
        saveForRun(tree);
        return;
    case Use::Command:
        // A command whose open failed holds nothing: CatalogueFile refuses the save.
        if (m_file.isOpen())
            keepBackups();
        store(tree);
        return;
    case Use::Unopened:
    case Use::Closed:
        break;
    }
    throw std::logic_error("save through a catalogue session that is not open");
}

void CatalogueSession::saveForRun(const Catalogue& tree)
{
    if (m_refusal)
        throw m_refusal->asSaveFailure(m_fileName);
    if (!m_file.isOpen()) {
        if (m_holdAtSave)
            ensureCatalogueDirectory(m_fileName);
        try {
            hold();
        } catch (const CatalogueError& error) {
            throw error.asSaveFailure(m_fileName);
        }
        m_holdAtSave = false;
        // A file there now that this run did not make was never loaded: another program made it meanwhile, or
        // it could not be opened at the start. It is kept before it is replaced, and so is a paths file beside
        // it, which this run never read either.
        if (!m_file.created()) {
            m_mustKeep = true;
            m_mustKeepPaths = true;
        } else {
            // A paths file without its catalogue belongs to no book of this run; it is replaced, but kept first
            // when it is not one this program can read.
            const PathsFileRead read = readPathsFile(m_file.target());
            m_mustKeepPaths = read.status == PathsFileRead::Status::Unreadable
                || (read.status == PathsFileRead::Status::Read && !isWholePathsFile(read.bytes));
        }
    }
    keepBackups();
    store(tree);
}

bool CatalogueSession::heldElsewhere() const
{
    return m_refusal && m_refusal->kind() == Kind::InUse;
}

std::optional<std::string> CatalogueSession::backupOnSave() const
{
    if (!m_mustKeep || m_refusal)
        return std::nullopt;
    for (int number = 0; number <= 9999; ++number) {
        const std::string backup = backupName(m_fileName, number);
        struct stat info = {};
        if (::lstat(backup.c_str(), &info) != 0 && errno == ENOENT)
            return backup;
    }
    return std::nullopt;
}

void CatalogueSession::close() noexcept
{
    m_file.release();
    m_use = Use::Closed;
}

} // namespace vellora
