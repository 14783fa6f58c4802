// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/CatalogueSession.h"

#include "Backup.h"
#include "RecoveryCopy.h"
#include "SessionRecovery.h"
#include "catalogue/Catalogue.h"
#include "files/LinkTarget.h"
#include "files/PathNames.h"
#include "storage/CatalogueLocation.h"
#include "threads/WorkPool.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <future>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

namespace vellora {

using Kind = CatalogueError::Kind;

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
    // there) are read from the disk on a worker of their own while the catalogue is read, no more of either than
    // the catalogue to be read can need. The one in the data directory only from a directory of the user's own
    // that no one else may write, as a recovery copy.
    struct stat held = {};
    const std::uint64_t catalogueBytes = catalogue ? catalogue->size()
        : ::fstat(m_file.descriptor(), &held) == 0 ? static_cast<std::uint64_t>(held.st_size)
                                                   : 0;
    struct Found
    {
        PathsFileRead beside;
        PathsFileRead elsewhere;
    };
    std::future<Found> read = runAside([target = m_file.target(), elsewhere = pathsElsewhere(),
                                           recovered = std::move(paths), recoveredFrom = m_pathsSource,
                                           limit = pathsFileLimit(catalogueBytes)]() mutable {
        Found found;
        if (recovered) {
            found.beside.status = PathsFileRead::Status::Read;
            found.beside.name = recoveredFrom;
            found.beside.bytes = std::move(*recovered);
            return found;
        }
        found.beside = readPathsFile(target, limit);
        struct stat directory;
        if (!elsewhere.empty() && ::stat(directoryOf(elsewhere).c_str(), &directory) == 0
            && trustedCopyDirectory(directory))
            found.elsewhere = readPathsFileNamed(elsewhere, limit);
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
    // Once read, the file is checked whole on a worker again, while its paths go to the nodes.
    std::optional<PathsFileRead> pathsFile;
    std::shared_future<bool> whole;
    // Both are done with before what they read goes, on every way out.
    struct Awaited
    {
        std::future<Found>& read;
        std::shared_future<bool>& whole;
        ~Awaited()
        {
            if (read.valid())
                read.wait();
            if (whole.valid())
                whole.wait();
        }
    } awaited {read, whole};
    const auto pathsRead = [&](const CatalogueStamp& loading) -> const PathsFileRead& {
        if (!pathsFile) {
            try {
                Found found = read.get();
                pathsFile = choose(found, loading);
            } catch (const std::exception& e) {
                // Asked once only: a future gives its result, or its failure, once.
                pathsFile.emplace();
                pathsFile->name = m_file.target() + kPathsSuffix;
                pathsFile->status = PathsFileRead::Status::Unreadable;
                pathsFile->reason = e.what();
            }
            if (pathsFile->status != PathsFileRead::Status::Missing)
                m_pathsSource = pathsFile->name;
            if (pathsFile->status == PathsFileRead::Status::Read) {
                whole = runAside([&bytes = pathsFile->bytes] { return isSealedPathsFile(bytes); }).share();
            } else {
                std::promise<bool> none;
                none.set_value(false);
                whole = none.get_future().share();
            }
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
        if (m_mustKeepPaths)
            m_pathsNotLoaded = "it is damaged, cut short or not a paths file of this program";
        break;
    case PathsFileRead::Status::Unreadable:
    case PathsFileRead::Status::TooLarge:
        m_mustKeepPaths = true;
        m_pathsNotLoaded = read.reason;
        break;
    case PathsFileRead::Status::Missing:
    case PathsFileRead::Status::NotRegularFile: // never read nor replaced: a save fails on it
    case PathsFileRead::Status::Link: // never followed, and replaced by the save
        break;
    }
}

void CatalogueSession::recover(std::optional<std::string>& catalogue, std::optional<std::string>& paths)
{
    if (m_recoveryDirectory.empty() || !m_file.isOpen())
        return;
    RecoveredAtOpen found = recoverAtOpen(m_fileName, m_file, m_access, m_recoveryDirectory, pathsElsewhere());
    if (found.parts.kind != Notice::Kind::None) {
        m_notice = std::move(found.notice);
        m_noticeParts = std::move(found.parts);
    }
    if (found.catalogue)
        catalogue = std::move(found.catalogue);
    if (found.paths) {
        paths = std::move(found.paths);
        m_pathsSource = std::move(found.pathsFrom);
    }
}

void CatalogueSession::keepBackups()
{
    m_keptBackups.clear();
    const auto keep = [this](const std::string& source) {
        if (std::optional<std::string> kept = keepBackupOf(source))
            m_keptBackups.push_back({source, std::move(*kept)});
    };
    if (m_mustKeep) {
        // Beside the file itself, as its paths file is: the link to it, which the open followed, is not followed
        // again.
        keep(m_file.target());
        m_mustKeep = false;
    }
    if (m_mustKeepPaths && m_file.isOpen()) {
        keep(m_pathsSource.empty() ? m_file.target() + kPathsSuffix : m_pathsSource);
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
            const PathsFileRead read = readPathsFile(m_file.target(), pathsFileLimit(0));
            m_mustKeepPaths = read.status == PathsFileRead::Status::Unreadable
                || read.status == PathsFileRead::Status::TooLarge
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
    return firstFreeBackupName(m_file.isOpen() ? m_file.target() : followLinks(m_fileName).target);
}

std::optional<std::string> CatalogueSession::pathsBackupOnSave() const
{
    if (!m_mustKeepPaths || m_refusal || !m_file.isOpen())
        return std::nullopt;
    return firstFreeBackupName(m_pathsSource.empty() ? m_file.target() + kPathsSuffix : m_pathsSource);
}

void CatalogueSession::close() noexcept
{
    m_file.release();
    m_use = Use::Closed;
}

} // namespace vellora
