#pragma once

#include <string>

namespace vellora {
class Catalogue;
}

namespace vellora::app {

// The window's hold on its catalogue file for the whole run: it loads once at start and saves at the end, and
// it never lets a save destroy what it could not read.
//
// - While one window holds the catalogue, a second one started beside it gets nothing: it starts with an empty
//   tree and its saves fail, so the first one's file stays as that one leaves it.
// - A file that exists but did not load whole (held by another program, unreadable, rejected part-way) is kept
//   under a backup name of its own before the first save replaces it; when no backup can be made, the save
//   fails and the file stays.
// - Anything but a regular file (or a link to one) is never read or replaced.
class CatalogueStore
{
public:
    explicit CatalogueStore(std::string fileName);
    ~CatalogueStore();
    CatalogueStore(const CatalogueStore&) = delete;
    CatalogueStore& operator=(const CatalogueStore&) = delete;

    const std::string& fileName() const { return m_fileName; }

    // Claims the catalogue for this run, then loads it into tree. Never throws: a load that fails leaves what
    // was read before the failure.
    void load(Catalogue& tree);
    // Throws CatalogueError when the tree could not be stored; the file on disk is then as it was.
    void save(const Catalogue& tree);

    // Another running window holds the catalogue.
    bool heldElsewhere() const { return m_heldElsewhere; }

    // The backup names, first to last: "Vellora.dat.bak", "Vellora.dat.1.bak", ...
    static std::string backupName(const std::string& fileName, int number);

private:
    // Everything about holding the catalogue for the run lives in these two.
    bool claim();
    void release();

    void keepBackup();

    std::string m_fileName;
    int m_claim = -1;
    bool m_heldElsewhere = false;
    bool m_mustKeep = false; // the file on disk did not load whole: back it up before replacing it
    bool m_untouchable = false; // not a regular file: never replaced
};

} // namespace vellora::app
