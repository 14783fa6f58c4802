// SPDX-License-Identifier: GPL-3.0-or-later

#include "SessionRecovery.h"

#include "RecoveryCopy.h"
#include "files/FileDescriptor.h"
#include "files/ReadAll.h"
#include "storage/PathsFile.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace vellora {

namespace {

using Notice = SessionNotice;

// Decides, when a catalogue is opened, whether a recovery copy belongs to it and what to do with
// it. recoverAtOpen finds the copy by the catalogue's real path, matches its files by path and
// inode, and compares their present bytes with the old and new ones. With exclusive access it then
// finishes the save and removes the copy; otherwise, or when that fails, it hands the copy's bytes
// to the caller to read instead. Each outcome worth telling is returned as a notice, both as a
// sentence and in parts.
std::optional<std::string> readWholeFile(const std::string& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    std::string contents;
    if (!fd.isOpen() || !readAll(fd.get(), contents))
        return std::nullopt;
    return contents;
}

} // namespace

std::string realPathOf(const std::string& path)
{
    // realpath writes at most PATH_MAX bytes, terminator included. The empty result on failure
    // matters to callers, who take it as no such file and never compare it with a path in the
    // copy.
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? std::string(real) : std::string();
}

// Checks run from cheap to costly, and nothing is written to the catalogue or paths file until all
// have passed. A result with neither bytes nor notice means the files on disk are to be read as
// usual.
RecoveredAtOpen recoverAtOpen(const std::string& fileName, const CatalogueFile& catalogueFile,
    CatalogueFile::Access access, const std::string& recoveryDirectory, const std::string& pathsElsewhere)
{
    RecoveredAtOpen found;
    const std::string real = realPathOf(catalogueFile.target());
    if (real.empty())
        return found;
    const std::string copyPath = recoveryCopyPath(recoveryDirectory, real);
    RecoveryCopyRead read = readRecoveryCopy(copyPath);
    const bool exclusive = access == CatalogueFile::Access::Exclusive;
    // A copy that is not used is moved out of the way of the one the next save in place makes, where this
    // session may save; a reading command leaves it.
    const auto leftOrKept = [&](Notice::Kind kind, const std::string& what, const std::string& changed) {
        // When the move fails, or was not tried for want of exclusive access, aside is empty and
        // the notice says the copy is left where it is.
        const std::optional<std::string> aside = exclusive ? keepRecoveryCopyAside(copyPath) : std::nullopt;
        found.notice = fileName + ": the recovery copy " + copyPath + " " + what + changed + "; "
            + (aside ? "it is kept as " + *aside : std::string("it is left as it is"));
        found.parts = {kind, copyPath, changed, aside.value_or(std::string())};
        return found;
    };
    // Every status but Read returns from here, so the copy is present in all the code below.
    switch (read.status) {
    case RecoveryCopyRead::Status::None:
        return found;
    case RecoveryCopyRead::Status::DirectoryUnreadable: {
        const std::string why = std::error_code(read.error, std::generic_category()).message();
        found.notice = fileName + ": the directory " + recoveryDirectory
            + " cannot be looked into for a recovery copy (" + why + ")";
        found.parts = {Notice::Kind::DirectoryUnreadable, recoveryDirectory, why, {}};
        return found;
    }
    case RecoveryCopyRead::Status::NotTrusted:
        found.notice = fileName + ": the recovery copy " + copyPath
            + " is not used, since it or its directory is another user's or others may write there; it is left as "
              "it is";
        found.parts = {Notice::Kind::CopyNotTrusted, copyPath, {}, {}};
        return found;
    case RecoveryCopyRead::Status::Damaged:
        return leftOrKept(Notice::Kind::CopyUnreadable, "cannot be read whole", {});
    case RecoveryCopyRead::Status::Read:
        break;
    }
    std::optional<RecoveryCopy>& copy = read.copy;

    // Only the files it names that are still the files it was made for: a catalogue replaced since (another
    // program's save, a backup put back) is never written from it.
    struct stat held = {};
    // Taken from the descriptor the session already holds, not from the name, so the inode
    // compared below is that of the catalogue really open.
    const bool holding = ::fstat(catalogueFile.descriptor(), &held) == 0;
    // A paths file is never followed as a link.
    const auto regularRealPath = [](const std::string& name) {
        struct stat info = {};
        // lstat describes a link itself, so a link fails the regular file test and yields an empty
        // path, which the loop below leaves out of its matching.
        return !name.empty() && ::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? realPathOf(name)
                                                                                           : std::string();
    };
    const std::string pathsReal = regularRealPath(catalogueFile.target() + kPathsSuffix);
    const std::string elsewhereReal = regularRealPath(pathsElsewhere);
    const RecoveryCopy::File* ofCatalogue = nullptr;
    const RecoveryCopy::File* ofPaths = nullptr;
    // The pointers kept here lead into copy->files, which must not change until the bytes have
    // been taken at the end. One match is enough to go on: a copy may serve the paths file alone.
    for (const RecoveryCopy::File& file : copy->files) {
        if (file.path == real && holding && static_cast<std::uint64_t>(held.st_ino) == file.inode) {
            ofCatalogue = &file;
        } else if ((!pathsReal.empty() && file.path == pathsReal)
            || (!elsewhereReal.empty() && file.path == elsewhereReal)) {
            struct stat there = {};
            if (::stat(file.path.c_str(), &there) == 0 && static_cast<std::uint64_t>(there.st_ino) == file.inode)
                ofPaths = &file;
        }
    }
    if (!ofCatalogue && !ofPaths) {
        found.notice = fileName + ": the recovery copy " + copyPath
            + " is of files that are there no more; it is left "
              "as it is";
        found.parts = {Notice::Kind::CopyOfOtherFiles, copyPath, {}, {}};
        return found;
    }
    // Where the copy knows the files it replaces, it is used only while they are those files, or those files
    // overwritten in part by its own bytes: a file changed since (by hand, in place) is not overwritten from it.
    std::vector<std::pair<const RecoveryCopy::File*, std::optional<std::string>>> now;
    // Both files are checked before either is written, so a change found in the second cannot
    // leave the first already overwritten.
    for (const RecoveryCopy::File* file : {ofCatalogue, ofPaths}) {
        if (!file)
            continue;
        std::optional<std::string> bytes = readWholeFile(file->path);
        // Three states are accepted: the new bytes in full, the old file, and a mix a broken write
        // leaves. A copy without old hashes, as in version 1, rests on path and inode alone.
        if (file->old && bytes && *bytes != file->bytes && !isOldOrTorn(*bytes, file->bytes, *file->old))
            return leftOrKept(Notice::Kind::CopyOutdated, "is older than a change made since to ", file->path);
        now.emplace_back(file, std::move(bytes));
    }

    if (access == CatalogueFile::Access::Exclusive) {
        std::string failure;
        bool rewritten = false;
        // Stops at the first failure. Files already rewritten stay so, and the next attempt skips
        // them because their bytes are equal to the copy's.
        for (const auto& [file, bytes] : now) {
            if (bytes && *bytes == file->bytes)
                continue; // whole already: the kill came after its write
            if (std::string why = rewriteInPlace(file->path, file->inode, file->bytes); !why.empty()) {
                failure = file->path + ": " + why;
                break;
            }
            rewritten = true;
        }
        if (failure.empty()) {
            // Removed only once each matched file is whole; any earlier, and another interruption
            // would leave a torn file with nothing to finish it from. If nothing had to be
            // rewritten, the copy goes without a notice.
            removeRecoveryCopy(copyPath);
            if (rewritten) {
                found.notice = fileName + ": an interrupted save was finished from its recovery copy";
                found.parts = {Notice::Kind::SaveFinished, copyPath, {}, {}};
            }
            return found;
        }
        found.notice = fileName + ": an interrupted save could not be finished from its recovery copy " + copyPath
            + " (" + failure + "); the catalogue was read from the copy, which is kept";
        found.parts = {Notice::Kind::SaveNotFinished, copyPath, failure, {}};
    } else {
        found.notice = fileName + ": an interrupted save was read from its recovery copy " + copyPath
            + ", which the next command that writes the catalogue finishes";
        found.parts = {Notice::Kind::ReadFromCopy, copyPath, {}, {}};
    }
    // Reached only when the files on disk may still be torn: access was not exclusive, or a
    // rewrite failed. The caller gets the new bytes from the copy, and pathsFrom tells which of
    // the two possible places the paths belong to.
    if (ofCatalogue)
        found.catalogue = ofCatalogue->bytes;
    if (ofPaths) {
        found.paths = ofPaths->bytes;
        found.pathsFrom = ofPaths->path;
    }
    return found;
}

} // namespace vellora
