// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

// The recovery copy of a save that writes files in place: the new bytes of each such file, kept where a new file
// can be made (the user's data directory) from before the first byte is written in place until every file is
// whole and synced. A load that finds one for its catalogue finishes the save from it (CatalogueSession).
//
// Its name is "catalogue-", the 16 hexadecimal digits of contentHash(the catalogue's real path) and
// ".recovery"; it is made as a temporary file, synced and renamed into place, so a copy under that name is
// always whole. Its bytes, integers little-endian:
//   "VLRRECOV", u32 version (1), u32 number of files;
//   for each file: u64 length of its real path, the path, u64 inode, u64 size, u64 contentHash of its bytes,
//   the bytes;
//   u64 contentHash of everything before it but the files' bytes.
// A copy applies only to the files it names by real path that still have the inode it records: a file replaced
// since is never written from it.
struct RecoveryCopy
{
    struct File
    {
        std::string path;
        std::uint64_t inode = 0;
        std::string bytes;
    };
    std::vector<File> files;
};

// A file's new bytes for the copy, without copying them.
struct RecoveryFileView
{
    std::string path;
    std::uint64_t inode = 0;
    std::string_view bytes;
};

// Where the copy for the catalogue whose real path is given lives in directory.
std::string recoveryCopyPath(const std::string& directory, const std::string& catalogueRealPath);
// Where that catalogue's paths file goes in the same directory when it can be kept nowhere beside the catalogue
// (a directory that takes no new file): "catalogue-", the same 16 digits, ".paths".
std::string pathsElsewherePath(const std::string& directory, const std::string& catalogueRealPath);

// Writes the copy of files at path through a temporary file beside it, synced, renamed and the directory synced;
// the directory is made (for the user alone) when it is missing. Returns 0 or the errno of the step that failed,
// after which nothing is left behind.
int writeRecoveryCopy(const std::string& path, const std::vector<RecoveryFileView>& files);

// The copy at path: none when there is none; otherwise the copy, or none with damaged set when it cannot be read
// whole or is not one.
std::optional<RecoveryCopy> readRecoveryCopy(const std::string& path, bool& damaged);

// Writes bytes over the file at path in place (reserved, written, cut, synced), provided it is still the file
// with inode. Returns why it could not, or nothing.
std::string rewriteInPlace(const std::string& path, std::uint64_t inode, std::string_view bytes);

// Removes the copy at path and syncs its directory; best effort.
void removeRecoveryCopy(const std::string& path);

} // namespace vellora
