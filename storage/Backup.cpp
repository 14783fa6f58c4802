// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backup.h"

#include "SaveSteps.h"
#include "catalogue/CatalogueError.h"
#include "files/FileDescriptor.h"
#include "files/FileSync.h"
#include "files/PathNames.h"
#include "files/TemporaryFile.h"
#include "files/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

using Kind = CatalogueError::Kind;

std::string reasonFor(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// Copies the size bytes of from to to, holes left as holes: a sparse file's backup takes no more room than the
// file does. Where the file system cannot tell its holes, everything is copied.
void copyContents(int from, int to, off_t size, const std::string& source, const std::string& backup)
{
    char buffer[64 * 1024];
    const auto copyRun = [&](off_t begin, off_t end) {
        for (off_t at = begin; at < end;) {
            const auto want = static_cast<std::size_t>(std::min<off_t>(end - at, off_t(sizeof buffer)));
            const ssize_t got = ::pread(from, buffer, want, at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw CatalogueError::cannotOpen(source, Kind::CannotOpen, reasonFor(errno));
            if (got == 0)
                return; // cut short meanwhile: the copy ends where the file now does
            if (!writeAllAt(to, buffer, static_cast<std::size_t>(got), at))
                throw CatalogueError::cannotCreate(backup, Kind::CannotCreate, reasonFor(errno));
            at += got;
            reachedSaveStep(SaveStep::PieceWritten, backup);
        }
    };
    for (off_t at = 0; at < size;) {
        const off_t data = ::lseek(from, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // a hole to the end
            copyRun(at, size); // no holes told
            break;
        }
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = size;
        copyRun(data, hole);
        at = hole;
    }
    if (::ftruncate(to, size) != 0)
        throw CatalogueError::cannotCreate(backup, Kind::CannotCreate, reasonFor(errno));
}

} // namespace

std::string backupName(const std::string& fileName, int number)
{
    return number == 0 ? fileName + ".bak" : fileName + "." + std::to_string(number) + ".bak";
}

std::optional<std::string> firstFreeBackupName(const std::string& fileName)
{
    for (int number = 0; number <= 9999; ++number) {
        const std::string backup = backupName(fileName, number);
        struct stat info = {};
        if (::lstat(backup.c_str(), &info) != 0 && errno == ENOENT)
            return backup;
    }
    return std::nullopt;
}

std::optional<std::string> keepBackupOf(const std::string& source)
{
    // Never through a link: a copy of what a link points to, put where the link's directory is, could hand a
    // file of this user's to whoever put the link there.
    FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (!from.isOpen()) {
        if (errno == ENOENT)
            return std::nullopt; // gone meanwhile: nothing left to keep
        if (errno == ELOOP)
            throw CatalogueError::cannotOpen(source, Kind::NotRegularFile);
        throw CatalogueError::cannotOpen(source, Kind::CannotOpen, reasonFor(errno));
    }
    struct stat info = {};
    if (::fstat(from.get(), &info) != 0)
        throw CatalogueError::cannotOpen(source, Kind::CannotOpen, reasonFor(errno));
    if (!S_ISREG(info.st_mode))
        throw CatalogueError::cannotOpen(source, Kind::NotRegularFile);
    if (info.st_size == 0)
        return std::nullopt; // an empty file holds nothing to lose

    const std::string first = backupName(source, 0);
    const auto cannotCreate = [](const std::string& name, int error) {
        return CatalogueError::cannotCreate(name, Kind::CannotCreate, reasonFor(error));
    };
    const std::string directory = directoryOf(source);
    const std::string prefix = temporaryPrefix(directory, source.substr(source.rfind('/') + 1));
    TemporaryFile copy;
    if (const int error = copy.create(source.rfind('/') == std::string::npos ? prefix : joinPath(directory, prefix)))
        throw cannotCreate(first, error);
    if (::fchmod(copy.fd(), info.st_mode & 0666) != 0)
        throw cannotCreate(first, errno);
    copyContents(from.get(), copy.fd(), static_cast<off_t>(info.st_size), source, first);
    if (::fsync(copy.fd()) != 0)
        throw cannotCreate(first, errno);
    for (int number = 0; number < 10000; ++number) {
        const std::string backup = backupName(source, number);
        const int error = copy.publishWithoutReplacing(backup);
        if (error == 0) {
            syncDirectory(directory);
            return backup;
        }
        if (error != EEXIST)
            throw cannotCreate(backup, error);
    }
    throw cannotCreate(backupName(source, 9999), EEXIST);
}

} // namespace vellora
