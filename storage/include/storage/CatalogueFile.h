// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "files/FileDescriptor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vellora {

class Catalogue;
class NodePathFeed;

// What a load read or a save wrote: the number and contentHash of the file's bytes, and the nodes they hold.
struct CatalogueStamp
{
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    std::uint64_t nodes = 0;
    bool operator==(const CatalogueStamp&) const = default;
};

// The new bytes of a file saved with the catalogue; holdsNothing for bytes that say nothing, which are not written
// where there is no such file yet. A buffer of its own rather than a string, which would be filled with zeros
// before its bytes are written: a large one is made in parts on several threads.
struct CompanionText
{
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    bool holdsNothing = false;
    std::string_view view() const { return {bytes.get(), size}; }
};

// A file saved together with the catalogue, beside it: its name is the catalogue's (links followed) with suffix
// appended. It is never written through a link: a link in its place is replaced by the new file (or, where it
// cannot be, as another user's link in a sticky directory, the save fails), and the file it points to is not
// touched.
struct CompanionFile
{
    std::string suffix;
    // Where it is saved instead when its user can neither make it nor replace it beside the catalogue (a directory
    // that takes no new file, a companion there that they may not write); empty: nowhere else. The directory is
    // made (for the user alone) when it is missing.
    std::string elsewhere;
    // When it can be saved in neither place, the catalogue is saved without it instead of failing (SaveResult).
    bool mayBeLeftOut = false;
    // Its new bytes. Made on a thread of the save's own while the catalogue's text is made and written, so it may
    // only read the tree; awaitCatalogue() gives the stamp of the catalogue's new text once that is made (and
    // throws when it could not be made). early takes bytes made before the rest, to be written meanwhile: the
    // bytes at offset at of the text to come, in order, each piece once; they must stay until text returns, and be
    // the text's bytes there.
    using Early = std::function<void(std::size_t at, std::string_view bytes)>;
    std::function<CompanionText(const std::function<CatalogueStamp()>& awaitCatalogue, const Early& early)> text;
};

// The catalogue file: one line per node, depth first, one TAB per level, the text's raw bytes, CR LF after
// every line. Paths are not stored. Only a regular file (or a symbolic link to one) is ever read or replaced:
// a directory, device, FIFO or socket is refused without being read or written. A link is followed only where
// the kernel's fs.protected_symlinks rule would follow it (see followLinks), otherwise refused (UnsafeLink).
// Failures are CatalogueErrors.
//
// A CatalogueFile holds the file's advisory flock for its whole life, so that what it loads and what it saves
// belong to one session: another copy of the program that opens the file in the meantime fails at once as "in
// use" (an InUse error) instead of saving over it or having its work saved
// over. Exclusive access loads and saves; shared access only loads, and any number of shared holders may load
// together. Movable, not copyable; release() or the destructor lets the file go.
// Where a save put its companion.
struct SaveResult
{
    enum class Companion
    {
        None, // no companion was asked for, or it held nothing to write where there was none
        Beside,
        Elsewhere,
        LeftOut, // it could be saved in neither place: the catalogue was saved without it
    };
    Companion companion = Companion::None;
    // For LeftOut: why, "<path>: <reason>" for each place tried, joined by "; ".
    std::string why;
};

// Whether its user may make the file at target, or replace it (links are not followed): as far as the modes, ACLs
// and mounts tell without writing anything. When not, why ("<path>: <reason>").
std::optional<std::string> cannotKeepAt(const std::string& target);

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
    // The file the name stands for, links followed: the one that is locked, read and replaced.
    const std::string& target() const { return m_target; }
    int descriptor() const { return m_fd.get(); }
    // The file did not exist and was created empty by this object; nothing has been saved in it yet.
    bool created() const { return m_created; }

    // What gives the nodes of a load their paths as they are made (see parseCatalogueText), asked once the bytes
    // are read, with their size and hash (no nodes yet); none for a load without paths.
    using PathFeedFor = std::function<NodePathFeed*(const CatalogueStamp& loading)>;

    // Replaces the whole tree by the file's nodes. A file that cannot be read leaves the tree as it was; a line
    // indented too deep, or text after a NUL byte (which the format never holds, so the file was not written by
    // a save and did not load whole), stops the load with a PartLoaded error and keeps the nodes read before it.
    void load(Catalogue& tree, const PathFeedFor& feedFor = {});
    // The same with bytes read elsewhere (a recovery copy) in place of the file's.
    void loadFrom(Catalogue& tree, std::string_view contents, const PathFeedFor& feedFor = {});
    // What the last load read (set also when it stopped part-way) or the last save wrote.
    const CatalogueStamp& stamp() const { return m_stamp; }

    struct SaveRequest
    {
        // Saved with the catalogue, in the same way, under the same lock; none: the catalogue alone.
        const CompanionFile* companion = nullptr;
        // Where a save written in place keeps its recovery copy; none: userDataDirectory(); empty: nowhere, so
        // nothing is written in place.
        std::optional<std::string> recoveryDirectory;
    };

    // Writes the whole tree through a temporary file beside the catalogue, renamed over it, so that a failed
    // or killed save leaves the old file whole; the lock moves to the new file before the old one is let go.
    // A file its user may not write is not saved ("Cannot create file", nothing changed). Where no temporary
    // file can be made or renamed into place (a directory the user may not write, a sticky directory, an owner
    // that cannot be kept) but the catalogue itself is writable, it is written in place instead: space is
    // reserved first, so a full disk fails before a byte of the old text is overwritten, and a recovery copy of
    // the new text is made first (see FileReplacement), without which nothing is written in place. Temporary
    // files left by earlier saves that were killed are removed. A companion goes through the same steps, before
    // the catalogue. Exclusive access only.
    //
    // A text the format cannot carry is written in the nearest form that loads back as the same node: cut at
    // its first NUL, CR and LF written as spaces, leading TABs and SPACEs dropped, and a top-level text that is
    // then the lone byte 0x1A (which loading would skip) followed by a space.
    //
    // A companion that its user can neither make nor replace beside the catalogue goes to its elsewhere place, or,
    // when it may be left out and cannot be saved there either, is not saved at all (the result says which).
    SaveResult save(const Catalogue& tree, const SaveRequest& request);
    SaveResult save(const Catalogue& tree) { return save(tree, SaveRequest {}); }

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
    CatalogueStamp m_stamp;
};

// One-shot forms: open with an exclusive lock, load or save, let go. A missing file cannot be loaded and is
// created by a save.
void LoadCatalogue(Catalogue& tree, const std::string& fileName);
void SaveCatalogue(const Catalogue& tree, const std::string& fileName);

} // namespace vellora
