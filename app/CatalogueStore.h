#pragma once

#include "catalogue/CatalogueFile.h"

#include <string>

namespace vellora {
class Catalogue;
}

namespace vellora::app {

// The window's hold on its catalogue file for the whole run: it loads once at start and saves at the end, and
// it never lets a save destroy what it could not read.
//
// - The file is held (its exclusive lock) from the load at start to the end of the run, through every save, so
//   that nothing else writes it meanwhile: a `vellora-cli add` fails as "in use", and a second window started
//   beside it gets nothing: it starts with an empty tree and its saves fail, so the first one's file stays as
//   that one leaves it. Whoever holds the file when the window starts (another window, the CLI, any program
//   that locks it) counts the same way.
// - A missing file is created empty at start, so that there is something to hold; it goes again if nothing is
//   ever saved in it. When its directory is missing too (the user's data directory before the first save),
//   the directory is made and the file held at the first save. A file that another program made there
//   meanwhile was never loaded, so it is kept as a backup before it is replaced.
// - A file that exists but did not load whole (unreadable, rejected part-way) is kept under a backup name of
//   its own before the first save replaces it; when no backup can be made, the save fails and the file stays.
// - Anything but a regular file (or a link to one) is never opened, read or replaced.
class CatalogueStore
{
public:
    explicit CatalogueStore(std::string fileName);
    CatalogueStore(const CatalogueStore&) = delete;
    CatalogueStore& operator=(const CatalogueStore&) = delete;

    const std::string& fileName() const { return m_fileName; }

    // Takes hold of the catalogue for this run, then loads it into tree. Never throws: a load that fails leaves
    // what was read before the failure.
    void load(Catalogue& tree);
    // Throws CatalogueError (std::system_error when the catalogue's directory cannot be made) when the tree
    // could not be stored; the file on disk is then as it was.
    void save(const Catalogue& tree);

    // Another process held the catalogue when the run began.
    bool heldElsewhere() const { return m_heldElsewhere; }
    // This run holds the catalogue file now.
    bool holdsFile() const { return m_file.isOpen(); }

    // The backup names, first to last: "Vellora.dat.bak", "Vellora.dat.1.bak", ...
    static std::string backupName(const std::string& fileName, int number);

private:
    // Opens and locks the file, creating it empty when it is missing. Throws what CatalogueFile throws.
    void hold();
    void keepBackup();

    std::string m_fileName;
    CatalogueFile m_file;
    bool m_heldElsewhere = false;
    bool m_mustKeep = false; // the file on disk did not load whole: back it up before replacing it
    bool m_untouchable = false; // not a regular file: never replaced
    bool m_holdAtSave = false; // missing with its directory at start: made and held by the first save
};

} // namespace vellora::app
