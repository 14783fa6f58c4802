// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "SaveSteps.h"
#include "files/FileDescriptor.h"
#include "files/TemporaryFile.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace vellora {

// Files saved together: each is written to a temporary file beside it and renamed over it, or, where no new file
// can be made or renamed there (a directory the user may not write, a sticky directory, an owner that cannot be
// kept) but the file itself is writable, written in place. Before anything is written in place, its new text is
// kept in a recovery copy in recoveryDirectory (see RecoveryCopy.h), synced, so that a load after a kill or an
// I/O error finishes the save from it; where no recovery copy can be made, nothing is written in place and the
// save fails. Not thread-safe.
class FileReplacement
{
public:
    struct File
    {
        std::string name; // for messages
        std::string target; // the file itself, links followed
        std::string_view bytes; // must outlive the commit
        // The descriptor by which the caller holds the file's lock, or -1. A file it holds is written in place
        // only while the name still stands for that file.
        int lockedFd = -1;
        // The mode of a file made new; none: what the umask leaves of 0666.
        std::optional<mode_t> newMode;
        // A file that holds these bytes already is left as it is.
        bool keepWhenSame = false;
        // A symbolic link in the file's place is replaced by the new file, never followed or written in place;
        // otherwise it is refused as anything but a regular file is.
        bool replaceLink = false;
    };
    // Bytes from..to of a file's new bytes found already in the file of device and inode `in`: while the name
    // still stands for that file, a keepWhenSame check reads only the rest.
    struct KnownSame
    {
        std::size_t from = 0;
        std::size_t to = 0;
        std::pair<dev_t, ino_t> in;
    };

    // One file checked and written to its temporary file, or found to be written in place; let go (its temporary
    // file removed) when it is not added to a replacement. Movable.
    class Prepared;

    // recoveryDirectory empty: no place for a recovery copy, so nothing is ever written in place.
    explicit FileReplacement(std::string recoveryDirectory);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Checks that the file may be written, and writes and syncs its temporary file, or finds that it is to be
    // written in place. Throws CatalogueError, leaving nothing behind. Thread-safe for different files.
    static Prepared prepareFile(File file, const std::optional<KnownSame>& known = std::nullopt);
    // prepareFile in steps, for bytes written while they are still being made. startFile: the checks, what killed
    // saves left removed, and the temporary file made with its owner and mode, nothing written yet and keepWhenSame
    // not looked at; or a file found to be written in place, which has no temporary file (hasTemporary).
    static Prepared startFile(File file);
    static bool hasTemporary(const Prepared& p);
    // Bytes written to the temporary file at offset at, and the disk told it may start on them.
    static void writeAt(Prepared& p, std::string_view bytes, std::size_t at);
    // The file's whole bytes, those from writtenFrom to writtenTo in the temporary file already: the rest
    // written, and the file synced.
    static void finishFile(Prepared& p, std::string_view bytes, std::size_t writtenFrom = 0, std::size_t writtenTo = 0);
    // Whether the file open as fd holds bytes at offset at; scratch is room for reading them.
    static bool holdsBytesAt(int fd, std::size_t at, std::string_view bytes, std::string& scratch);
    // The files of the replacement, numbered in the order they are added.
    void add(Prepared file);
    void prepare(File file);
    // Makes the recovery copy when a file is to be written in place, then replaces the files in the order
    // given, each synced before the next, then removes the copy. Throws CatalogueError: files replaced before the
    // failure stay replaced; a failure while a file is written in place leaves the recovery copy for the next
    // load.
    void commit(const std::vector<std::size_t>& order);
    // After commit, the descriptor of a file that was renamed into place (it holds the lock its temporary file
    // took); a closed one for a file written in place.
    FileDescriptor takeReplacedDescriptor(std::size_t index);

private:
    static bool holdsAlready(const File& file, const struct stat& info, const std::optional<KnownSame>& known);
    static Prepared startFile(File file, bool mayKeep, const std::optional<KnownSame>& known);
    void makeRecoveryCopy();

    std::string m_recoveryDirectory;
    std::vector<Prepared> m_files;
    std::string m_recoveryCopy; // its path, once made
};

class FileReplacement::Prepared
{
public:
    Prepared() = default;
    Prepared(Prepared&&) noexcept = default;
    Prepared& operator=(Prepared&&) noexcept = default;

private:
    friend class FileReplacement;

    File file;
    FileDescriptor present; // the file there now, open for writing; closed when there is none
    struct stat presentInfo = {};
    // It may be written in place: it is there, writable, and the file the caller holds (if it holds one).
    bool mayWriteInPlace = false;
    bool inPlace = false;
    bool same = false; // holds the new bytes already: nothing to write
    bool renamed = false; // its new text took the name: present is the old file now
    TemporaryFile temporary;
    FileDescriptor replaced;
};

inline bool FileReplacement::hasTemporary(const Prepared& p)
{
    return p.temporary.isOpen();
}

inline void FileReplacement::prepare(File file)
{
    add(prepareFile(std::move(file)));
}

} // namespace vellora
