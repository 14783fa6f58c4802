#pragma once

#include "catalogue/CatalogueError.h"
#include "catalogue/CatalogueFile.h"

#include <optional>
#include <string>

namespace vellora {

class Catalogue;

// A program's hold on its catalogue, from the load to the last save: the one place where the catalogue's files
// are opened, locked, loaded and saved. The window and the command-line tool each open one. It is opened once,
// in one of two ways.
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
//   (NotRegularFile).
//
// Not thread-safe: one thread opens, saves and closes it.
class CatalogueSession
{
public:
    explicit CatalogueSession(std::string fileName);
    CatalogueSession(const CatalogueSession&) = delete;
    CatalogueSession& operator=(const CatalogueSession&) = delete;

    const std::string& fileName() const { return m_fileName; }

    // Holds the catalogue with access and loads it into tree. A missing file is "Cannot open file" unless
    // ifMissing creates it, empty, with nothing to load. Throws what fails (CatalogueError, see CatalogueFile);
    // a load that stops part-way leaves the nodes read before the fault in tree. After a failure the session
    // holds nothing and saves nothing.
    void open(Catalogue& tree, CatalogueFile::Access access, CatalogueFile::IfMissing ifMissing);

    // Takes hold of the catalogue for a whole run, then loads it into tree. Never throws: a load that fails
    // leaves what was read before the failure, and the policy above decides what the saves do.
    void openForRun(Catalogue& tree);

    // Stores tree. Throws CatalogueError when it could not be stored (the file on disk is then as it was), or
    // std::system_error when the catalogue's directory cannot be made.
    void save(const Catalogue& tree);

    // Lets the file and its lock go; nothing more is saved through this session.
    void close() noexcept;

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
    void keepBackup();
    void saveForRun(const Catalogue& tree);

    std::string m_fileName;
    CatalogueFile m_file;
    Use m_use = Use::Unopened;
    // Why this run may never save: another holder had the file at the start, or it is no regular file.
    std::optional<CatalogueError> m_refusal;
    bool m_mustKeep = false; // the file on disk did not load whole: back it up before replacing it
    bool m_holdAtSave = false; // missing (with its directory, maybe) at start: made and held by the first save
};

} // namespace vellora
