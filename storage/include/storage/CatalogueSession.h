// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/CatalogueError.h"
#include "storage/CatalogueFile.h"
#include "storage/PathsFile.h"
#include "storage/SessionNotice.h"

#include <optional>
#include <string>
#include <vector>

namespace vellora {

class Catalogue;

// A program's hold on its catalogue, from the load to the last save: the one place where the catalogue's files
// are opened, locked, loaded, saved and backed up. The window and the command-line tool each open one. Its files
// are the catalogue, its paths file beside it (PathsFile.h: the books' paths, which the catalogue cannot hold),
// and, while a save written in place is under way, its recovery copy (RecoveryCopy.h); the catalogue's lock
// covers all three. It is opened once, in one of two ways.
//
// For one command (open): the file is held with the access asked for and loaded, and anything that fails is
// thrown. A command that could not load its catalogue whole saves nothing.
//
// For a program's whole run (openForRun, the window's), where a failure at the start is not reported and the
// save at the end must never destroy what the start could not read:
// - The file is held (its exclusive lock) from the load at start to the end of the run, through every save, so
//   that nothing else writes it meanwhile: a command fails as in use, and a second run started beside it gets
//   nothing: it starts with an empty tree and its saves fail (InUse), so the first one's file stays as that one
//   leaves it. Whoever holds the file when the run starts (another run, a command, any program that locks it)
//   counts the same way, also once it has let go.
// - A missing file is created empty at start, so that there is something to hold; it goes again if nothing is
//   ever saved in it. When its directory is missing too (the user's data directory before the first save), the
//   directory is made (ensureCatalogueDirectory) and the file held at the first save. A file that another
//   program made there meanwhile was never loaded, so it is kept as a backup before it is replaced.
// - A file that exists but did not load whole (unreadable, rejected part-way) is kept under a backup name of its
//   own ("Vellora.dat.bak", then "Vellora.dat.1.bak", "Vellora.dat.2.bak", ...) before the first save replaces
//   it; when no backup can be made, the save fails and the file stays.
// - Anything but a regular file (or a link to one) is never opened, read or replaced: every save fails
//   (NotRegularFile). So is a link the kernel's protected_symlinks rule would not follow (UnsafeLink).
//
// Either way:
// - Where its user can neither make nor replace the paths file beside the catalogue (a directory that takes no
//   new file: the catalogue itself is written in place), it is kept in the recovery directory instead (the user's
//   data directory), named for the catalogue's real path as the recovery copy is (pathsElsewherePath); a save that
//   puts it beside the catalogue again removes that one. The load takes, of the two, the one written with the
//   catalogue it reads, else the one beside the catalogue when there is one, else the other. Where it can be kept
//   in neither place, the catalogue is saved without it, and saveNotice() says so.
// - The paths file is read and its paths attached to the tree: as the catalogue's books are
//   made, when it was saved with the very text read (PathsFeed), otherwise once the tree is built (applyPaths). One
//   that is missing gives no paths; one that is there but did not load (unreadable, damaged, cut short, not of this
//   format) gives none either, loses nothing else, and is kept as a backup ("Vellora.dat.paths.bak", ...) before
//   a save replaces it, as a catalogue that did not load whole is. Every save writes it from the tree, before
//   the catalogue; a tree without paths writes none where there is none.
// - A backup is copied to a temporary name beside it, synced, and only then given its name, which it never takes
//   from a file already there: a kill leaves no part of a backup under a backup's name.
// - A recovery copy for the catalogue, left by a save in place that was killed or failed on the way, is found at
//   the open, before anything is read: with exclusive access its files are written in place from it and it goes;
//   with shared access (or where that fails) the catalogue and its paths are read from the copy instead of the
//   disk, and it stays. Either way notice() says so.
//
// Not thread-safe: one thread opens, saves and closes it.
class CatalogueSession
{
public:
    // recoveryDirectory: where saves written in place keep their recovery copies, and where the open looks for
    // one; none: userDataDirectory(); empty: nowhere, so that nothing is ever written in place.
    explicit CatalogueSession(std::string fileName, std::optional<std::string> recoveryDirectory = std::nullopt);
    CatalogueSession(const CatalogueSession&) = delete;
    CatalogueSession& operator=(const CatalogueSession&) = delete;

    const std::string& fileName() const { return m_fileName; }

    // Holds the catalogue with access and loads it into tree, then its paths. A missing file is "Cannot open file"
    // unless ifMissing creates it, empty, with nothing to load. Throws what fails (CatalogueError, see
    // CatalogueFile); a load that stops part-way leaves the nodes read before the fault in tree. After a failure
    // the session holds nothing and saves nothing.
    void open(Catalogue& tree, CatalogueFile::Access access, CatalogueFile::IfMissing ifMissing);

    // Takes hold of the catalogue for a whole run, then loads it and its paths into tree. Never throws: a load
    // that fails leaves what was read before the failure, and the policy above decides what the saves do.
    void openForRun(Catalogue& tree);

    // Stores tree and its paths. Throws CatalogueError when they could not be stored (the files on disk are then
    // as they were, or the paths file new and the catalogue old, which the next load matches by places), or
    // std::system_error when the catalogue's directory cannot be made. Paths that can be kept nowhere do not stop
    // the catalogue's save: saveNotice() then says so.
    void save(const Catalogue& tree);
    // After a save: where its paths went (SaveResult::Companion).
    const SaveResult& lastSave() const { return m_lastSave; }
    // After a save that could keep the paths nowhere, for standard error: that they were not kept, and why. Empty
    // otherwise.
    const std::string& saveNotice() const { return m_saveNotice; }
    // Whether a save now could keep the paths nowhere, and then why ("<path>: <reason>; <path>: <reason>"), as far
    // as the files' modes and the directories' tell; nothing is made or written to find out.
    std::optional<std::string> pathsKeptNowhere() const;

    // Lets the file and its lock go; nothing more is saved through this session.
    void close() noexcept;

    // What the open found that the user should be told, for standard error or the window's status bar: a save
    // finished (or read) from its recovery copy. Empty when there is nothing to tell.
    const std::string& notice() const { return m_notice; }
    // The same as its parts, for a caller that words it itself (the window, in its own language): what happened,
    // the recovery copy's path, and for a save that could not be finished the file and the system's reason
    // ("<path>: <reason>"). Kind None while notice() is empty.
    using Notice = SessionNotice;
    const Notice& noticeParts() const { return m_noticeParts; }
    // How the tree's books got their paths at the open.
    const PathsLoad& pathsLoaded() const { return m_pathsLoaded; }
    // Why the paths file beside the catalogue did not load (damaged, too large for its catalogue, unreadable), when
    // it is there but gave no paths; it is then kept as a backup before the next save replaces it. None otherwise.
    const std::optional<std::string>& pathsNotLoaded() const { return m_pathsNotLoaded; }
    // The name that backup gets (the first backup name free now) while it is still to be made; none otherwise.
    std::optional<std::string> pathsBackupOnSave() const;
    // The backups the last save made before it replaced their files: each file's name and its backup's.
    struct KeptBackup
    {
        std::string file;
        std::string backup;
    };
    const std::vector<KeptBackup>& keptBackups() const { return m_keptBackups; }
    // After openForRun: another program held the catalogue at the start (InUse), so this run can never save it.
    bool heldElsewhere() const;
    // After openForRun: when the file did not load whole and the next save keeps it first, the name it gets
    // there (the first backup name free now); nothing otherwise.
    std::optional<std::string> backupOnSave() const;

private:
    enum class Use
    {
        Unopened,
        Command,
        Run,
        Closed,
    };

    // Opens and locks the file for the run, creating it empty when it is missing. Throws what CatalogueFile throws.
    void hold();
    // Reads what the held catalogue and its paths file hold into tree: the recovery copy first, if there is one.
    void loadHeld(Catalogue& tree);
    // The paths file as read, and whether it is a whole one.
    struct CheckedPaths
    {
        const PathsFileRead& read;
        bool whole = false;
    };
    // feed: what gave the nodes their paths as they were made, if anything; loaded: whether the catalogue loaded
    // whole.
    void loadPaths(Catalogue& tree, const CheckedPaths& checked, const PathsFeed* feed, bool loaded);
    // Looks for the catalogue's recovery copy and, with exclusive access, finishes its save. Fills in what is to be
    // read from it instead of the disk.
    void recover(std::optional<std::string>& catalogue, std::optional<std::string>& paths);
    void store(const Catalogue& tree);
    void keepBackups();
    // Where the paths file goes when it can be kept nowhere beside the catalogue; empty: nowhere else.
    std::string pathsElsewhere() const;
    void saveForRun(const Catalogue& tree);

    std::string m_fileName;
    std::string m_recoveryDirectory;
    CatalogueFile m_file;
    Use m_use = Use::Unopened;
    CatalogueFile::Access m_access = CatalogueFile::Access::Shared;
    // Why this run may never save: another holder had the file at the start, or it is no regular file.
    std::optional<CatalogueError> m_refusal;
    bool m_mustKeep = false; // the file on disk did not load whole: back it up before replacing it
    bool m_mustKeepPaths = false; // the same for the paths file
    bool m_holdAtSave = false; // missing (with its directory, maybe) at start: made and held by the first save
    std::string m_notice;
    Notice m_noticeParts;
    std::string m_pathsSource; // the paths file the open read, if it read one
    SaveResult m_lastSave;
    std::string m_saveNotice;
    PathsLoad m_pathsLoaded;
    std::optional<std::string> m_pathsNotLoaded;
    std::vector<KeptBackup> m_keptBackups;
};

} // namespace vellora
