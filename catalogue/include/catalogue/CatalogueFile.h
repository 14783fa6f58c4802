#pragma once

#include "files/FileDescriptor.h"

#include <functional>
#include <string>

namespace vellora {

class Catalogue;

// The catalogue file: one line per node, depth first, one TAB per level, the text's raw bytes, CR LF after
// every line. Paths are not stored. Only a regular file (or a symbolic link to one) is ever read or replaced:
// a directory, device, FIFO or socket is refused without being read or written. Failures are CatalogueErrors.
//
// A CatalogueFile holds the file's advisory flock for its whole life, so that what it loads and what it saves
// belong to one session: another copy of the program that opens the file in the meantime fails at once as "in
// use" (an InUse error) instead of saving over it or having its work saved
// over. Exclusive access loads and saves; shared access only loads, and any number of shared holders may load
// together. Movable, not copyable; release() or the destructor lets the file go.
class CatalogueFile
{
public:
    enum class Access
    {
        Shared,
        Exclusive
    };
    enum class IfMissing
    {
        // A missing file is "Cannot open file".
        Fail,
        // A missing file (or a symbolic link to one, which is created where the link points) is created empty,
        // so that there is a file to lock; it is removed again if it is let go before anything was saved in it.
        // Exclusive access only.
        Create,
    };

    CatalogueFile() = default;
    // Opens fileName and takes its lock; throws "Cannot open file" (or "Cannot create file" when a missing
    // file cannot be created) with the reason: an InUse error when another holder's lock is in the way, a
    // NotRegularFile error for anything but a regular file.
    CatalogueFile(const std::string& fileName, Access access, IfMissing ifMissing = IfMissing::Fail);
    ~CatalogueFile();
    CatalogueFile(CatalogueFile&& other) noexcept;
    CatalogueFile& operator=(CatalogueFile&& other) noexcept;
    CatalogueFile(const CatalogueFile&) = delete;
    CatalogueFile& operator=(const CatalogueFile&) = delete;

    bool isOpen() const { return m_fd.isOpen(); }
    const std::string& fileName() const { return m_fileName; }
    // The file did not exist and was created empty by this object; nothing has been saved in it yet.
    bool created() const { return m_created; }

    // Replaces the whole tree by the file's nodes. A file that cannot be read leaves the tree as it was; a line
    // indented too deep, or text after a NUL byte (which the format never holds, so the file was not written by
    // a save and did not load whole), stops the load with a PartLoaded error and keeps the nodes read before it.
    void load(Catalogue& tree);

    // Writes the whole tree through a temporary file beside the catalogue, renamed over it, so that a failed
    // or killed save leaves the old file whole; the lock moves to the new file before the old one is let go.
    // A file its user may not write is not saved ("Cannot create file", nothing changed). Where no temporary
    // file can be made or renamed into place (a directory the user may not write, a sticky directory, an owner
    // that cannot be kept) but the catalogue itself is writable, it is written in place instead: space is
    // reserved first, so a full disk fails before a byte of the old text is overwritten. Temporary files left
    // by earlier saves that were killed are removed. Exclusive access only.
    //
    // A text the format cannot carry is written in the nearest form that loads back as the same node: cut at
    // its first NUL, CR and LF written as spaces, leading TABs and SPACEs dropped, and a top-level text that is
    // then the lone byte 0x1A (which loading would skip) followed by a space.
    void save(const Catalogue& tree);

    // Lets the file and its lock go; the object is then closed.
    void release() noexcept;

    // Called between opening the file and locking it, where another process's save may rename a new file over
    // the name; tests use it to put one there. Not thread-safe; nullptr to clear.
    static void setBeforeLockHookForTesting(std::function<void()> hook);

private:
    std::string m_fileName; // as given, for messages
    std::string m_target; // the file itself, symbolic links followed
    FileDescriptor m_fd; // holds the lock
    Access m_access = Access::Shared;
    bool m_created = false;
};

// One-shot forms: open with an exclusive lock, load or save, let go. A missing file cannot be loaded and is
// created by a save.
void LoadCatalogue(Catalogue& tree, const std::string& fileName);
void SaveCatalogue(const Catalogue& tree, const std::string& fileName);

} // namespace vellora
