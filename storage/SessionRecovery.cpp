// SPDX-License-Identifier: GPL-3.0-or-later

#include "SessionRecovery.h"

#include "RecoveryCopy.h"
#include "files/FileDescriptor.h"
#include "files/ReadAll.h"
#include "storage/PathsFile.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace vellora {

namespace {

using Notice = SessionNotice;

std::optional<std::string> readWholeFile(const std::string& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    std::string contents;
    if (!fd.isOpen() || !readAll(fd.get(), contents))
        return std::nullopt;
    return contents;
}

} // namespace

std::string realPathOf(const std::string& path)
{
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? std::string(real) : std::string();
}

RecoveredAtOpen recoverAtOpen(const std::string& fileName, const CatalogueFile& catalogueFile,
    CatalogueFile::Access access, const std::string& recoveryDirectory, const std::string& pathsElsewhere)
{
    RecoveredAtOpen found;
    const std::string real = realPathOf(catalogueFile.target());
    if (real.empty())
        return found;
    const std::string copyPath = recoveryCopyPath(recoveryDirectory, real);
    bool damaged = false;
    std::optional<RecoveryCopy> copy = readRecoveryCopy(copyPath, damaged);
    if (damaged) {
        found.notice = fileName + ": the recovery copy " + copyPath + " cannot be read whole; it is left as it is";
        found.parts = {Notice::Kind::CopyUnreadable, copyPath, {}};
        return found;
    }
    if (!copy)
        return found;

    // Only the files it names that are still the files it was made for: a catalogue replaced since (another
    // program's save, a backup put back) is never written from it.
    struct stat held = {};
    const bool holding = ::fstat(catalogueFile.descriptor(), &held) == 0;
    const std::string pathsReal = realPathOf(catalogueFile.target() + kPathsSuffix);
    const std::string elsewhereReal = realPathOf(pathsElsewhere);
    std::vector<const RecoveryCopy::File*> applying;
    const RecoveryCopy::File* ofCatalogue = nullptr;
    const RecoveryCopy::File* ofPaths = nullptr;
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
        found.parts = {Notice::Kind::CopyOfOtherFiles, copyPath, {}};
        return found;
    }
    if (ofCatalogue)
        applying.push_back(ofCatalogue);
    if (ofPaths)
        applying.push_back(ofPaths);

    if (access == CatalogueFile::Access::Exclusive) {
        std::string failure;
        bool rewritten = false;
        for (const RecoveryCopy::File* file : applying) {
            const std::optional<std::string> now = readWholeFile(file->path);
            if (now && *now == file->bytes)
                continue; // whole already: the kill came after its write
            if (std::string why = rewriteInPlace(file->path, file->inode, file->bytes); !why.empty()) {
                failure = file->path + ": " + why;
                break;
            }
            rewritten = true;
        }
        if (failure.empty()) {
            removeRecoveryCopy(copyPath);
            if (rewritten) {
                found.notice = fileName + ": an interrupted save was finished from its recovery copy";
                found.parts = {Notice::Kind::SaveFinished, copyPath, {}};
            }
            return found;
        }
        found.notice = fileName + ": an interrupted save could not be finished from its recovery copy " + copyPath
            + " (" + failure + "); the catalogue was read from the copy, which is kept";
        found.parts = {Notice::Kind::SaveNotFinished, copyPath, failure};
    } else {
        found.notice = fileName + ": an interrupted save was read from its recovery copy " + copyPath
            + ", which the next command that writes the catalogue finishes";
        found.parts = {Notice::Kind::ReadFromCopy, copyPath, {}};
    }
    if (ofCatalogue)
        found.catalogue = ofCatalogue->bytes;
    if (ofPaths) {
        found.paths = ofPaths->bytes;
        found.pathsFrom = ofPaths->path;
    }
    return found;
}

} // namespace vellora
