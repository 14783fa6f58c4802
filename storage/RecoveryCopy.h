// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace vellora {

// The recovery copy of a save that writes files in place: the new bytes of each such file, kept where a new file
// can be made (the user's data directory) from before the first byte is written in place until every file is
// whole and synced. A load that finds one for its catalogue finishes the save from it (CatalogueSession).
//
// Its name is "catalogue-", the 16 hexadecimal digits of contentHash(the catalogue's real path) and
// ".recovery"; it is made as a temporary file, synced and renamed into place, so a copy under that name is
// always whole. Its bytes, integers little-endian:
//   "VLRRECOV", u32 version (2), u32 number of files;
//   for each file: u64 length of its real path, the path, u64 inode, u64 size, u64 contentHash of its bytes,
//   then what it replaces: u64 the old file's size (all ones: not known), u64 number of blocks, and the
//   contentHash of each 4 KiB block of the old bytes; then the bytes;
//   u64 contentHash of everything before it but the files' bytes.
// Version 1 had nothing of the old file, and is still read. A copy applies only to the files it names by real path
// that still have the inode it records, and, where it knows the old file, only while the file is the old one or
// the old one overwritten from its start by the new bytes as far as a write in place came (see isOldOrTorn): a
// file replaced or changed in place since is never written from it.
struct OldFile
{
    static constexpr std::size_t kBlock = 4096;
    std::uint64_t size = 0;
    std::vector<std::uint64_t> blockHashes;
};

struct RecoveryCopy
{
    struct File
    {
        std::string path;
        std::uint64_t inode = 0;
        std::string bytes;
        std::optional<OldFile> old;
    };
    std::vector<File> files;
};

// The fingerprint of the file open as fd for the copy; none when it cannot be read.
std::optional<OldFile> fingerprintOf(int fd);

// Whether now, a file's bytes, are old's as a write in place of newBytes leaves them: the old bytes, or the new
// bytes from the start followed by the old ones (with the zeros of the room reserved beyond the old end), as
// far as the 4 KiB block where the two meet, which is not checked.
bool isOldOrTorn(std::string_view now, std::string_view newBytes, const OldFile& old);

// A file's new bytes for the copy, without copying them.
struct RecoveryFileView
{
    std::string path;
    std::uint64_t inode = 0;
    std::string_view bytes;
    std::optional<OldFile> old;
};

// Where the copy for the catalogue whose real path is given lives in directory.
std::string recoveryCopyPath(const std::string& directory, const std::string& catalogueRealPath);
// Where that catalogue's paths file goes in the same directory when it can be kept nowhere beside the catalogue
// (a directory that takes no new file): "catalogue-", the same 16 digits, ".paths".
std::string pathsElsewherePath(const std::string& directory, const std::string& catalogueRealPath);

// Writes the copy of files at path through a temporary file beside it, synced, renamed and the directory synced;
// the directory is made (for the user alone) when it is missing, and refused (EPERM) when it is not trusted
// (trustedCopyDirectory). Returns 0 or the errno of the step that failed,
// after which nothing is left behind.
int writeRecoveryCopy(const std::string& path, const std::vector<RecoveryFileView>& files);

// What looking for a copy found.
struct RecoveryCopyRead
{
    enum class Status
    {
        None, // no copy (nor its directory)
        Read,
        Damaged, // there, but it cannot be read whole or is not one
        NotTrusted, // it or its directory is another user's, or others may write the directory: not read
        DirectoryUnreadable, // the directory cannot be searched, so whether there is one cannot be told
    };
    Status status = Status::None;
    std::optional<RecoveryCopy> copy;
    int error = 0; // for DirectoryUnreadable
};

// Whether the directory described by info may hold this user's recovery copies: this process's effective user's,
// and writable by no one else (by its mode bits).
bool trustedCopyDirectory(const struct stat& info);

// The copy at path, read only when it and its directory are trusted (trustedCopyDirectory, and the copy this
// user's regular file).
RecoveryCopyRead readRecoveryCopy(const std::string& path);

// Moves a copy that is not used out of the way of the next one, under its first free backup name (".bak",
// ".1.bak", ...), never over a file there. Returns that name, or none when it could not be moved.
std::optional<std::string> keepRecoveryCopyAside(const std::string& path);

// Writes bytes over the file at path in place (reserved, written, cut, synced), provided it is still the file
// with inode. Returns why it could not, or nothing.
std::string rewriteInPlace(const std::string& path, std::uint64_t inode, std::string_view bytes);

// Removes the copy at path and syncs its directory; best effort.
void removeRecoveryCopy(const std::string& path);

} // namespace vellora
