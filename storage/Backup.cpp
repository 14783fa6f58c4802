// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backup.h"

#include "SaveSteps.h"
#include "catalogue/CatalogueError.h"
#include "files/FileDescriptor.h"
#include "files/FileSync.h"
#include "files/PathNames.h"
#include "files/TemporaryFile.h"
#include "files/WriteAll.h"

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

void keepBackupOf(const std::string& source)
{
    FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!from.isOpen()) {
        if (errno == ENOENT)
            return; // gone meanwhile: nothing left to keep
        throw CatalogueError::cannotOpen(source, Kind::CannotOpen, reasonFor(errno));
    }
    struct stat info = {};
    if (::fstat(from.get(), &info) != 0)
        throw CatalogueError::cannotOpen(source, Kind::CannotOpen, reasonFor(errno));
    if (!S_ISREG(info.st_mode))
        throw CatalogueError::cannotOpen(source, Kind::NotRegularFile);
    if (info.st_size == 0)
        return; // an empty file holds nothing to lose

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
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw CatalogueError::cannotOpen(source, Kind::CannotOpen, reasonFor(errno));
        if (got == 0)
            break;
        if (!writeAll(copy.fd(), buffer, static_cast<std::size_t>(got)))
            throw cannotCreate(first, errno);
        reachedSaveStep(SaveStep::PieceWritten, first);
    }
    if (::fsync(copy.fd()) != 0)
        throw cannotCreate(first, errno);
    for (int number = 0; number < 10000; ++number) {
        const std::string backup = backupName(source, number);
        const int error = copy.publishWithoutReplacing(backup);
        if (error == 0) {
            syncDirectory(directory);
            return;
        }
        if (error != EEXIST)
            throw cannotCreate(backup, error);
    }
    throw cannotCreate(backupName(source, 9999), EEXIST);
}

} // namespace vellora
