// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/PathsFile.h"

#include "files/FileDescriptor.h"
#include "files/ReadAll.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

// Reads a paths file whole into memory, under a size limit derived from its catalogue's size, and
// tells the outcome by a status, with a reason for some failures. The name is examined first, then
// opened, then the open file is examined again, so links and other irregular files get a status of
// their own. The bytes are read only once the size has passed the limit.
std::size_t pathsFileLimit(std::uint64_t catalogueBytes)
{
    constexpr std::uint64_t kFloor = 1 << 20;
    constexpr std::uint64_t kCap = std::uint64_t(2) << 30;
    constexpr std::uint64_t kPerByte = 32;
    // Compared by division before multiplying, so the product cannot overflow. From 67,076,096
    // catalogue bytes on the limit stays at 2 GiB; below that, 1,000 bytes give 1,048,576 + 32,000
    // = 1,080,576.
    if (catalogueBytes >= (kCap - kFloor) / kPerByte)
        return static_cast<std::size_t>(kCap);
    return static_cast<std::size_t>(kFloor + kPerByte * catalogueBytes);
}

PathsFileRead readPathsFile(const std::string& catalogueTarget, std::size_t limit)
{
    return readPathsFileNamed(catalogueTarget + kPathsSuffix, limit);
}

PathsFileRead readPathsFileNamed(const std::string& name, std::size_t limit)
{
    PathsFileRead read;
    read.name = name;
    const auto unreadable = [&read](int error) {
        read.status = PathsFileRead::Status::Unreadable;
        read.reason = std::error_code(error, std::generic_category()).message();
        return read;
    };
    struct stat info;
    if (::lstat(read.name.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) // nothing there: no such name, or a file where its directory would be
            return read;
        return unreadable(errno);
    }
    if (S_ISLNK(info.st_mode)) {
        read.status = PathsFileRead::Status::Link;
        return read;
    }
    if (!S_ISREG(info.st_mode)) {
        read.status = PathsFileRead::Status::NotRegularFile;
        return read;
    }
    // O_NOFOLLOW: a link put there since the look is not followed either.
    FileDescriptor fd(::open(read.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen()) {
        if (errno == ELOOP) {
            read.status = PathsFileRead::Status::Link;
            return read;
        }
        return unreadable(errno);
    }
    // The name may lead to another file since lstat, so type and size are taken again from the
    // descriptor that is read.
    if (::fstat(fd.get(), &info) != 0)
        return unreadable(errno);
    if (!S_ISREG(info.st_mode)) {
        read.status = PathsFileRead::Status::NotRegularFile;
        return read;
    }
    const auto tooLarge = [&read, limit](std::uint64_t size) {
        read.status = PathsFileRead::Status::TooLarge;
        read.reason = (size ? "it is " + std::to_string(size) + " bytes" : std::string("it is larger"))
            + ", more than the " + std::to_string(limit) + " that its catalogue can need";
        return read;
    };
    if (static_cast<std::uint64_t>(info.st_size) > limit)
        return tooLarge(static_cast<std::uint64_t>(info.st_size));
    try {
        // The file may grow after fstat, so the limit holds during the read too; EFBIG passes 0,
        // for a size not known.
        if (!readAll(fd.get(), read.bytes, limit))
            return errno == EFBIG ? tooLarge(0) : unreadable(errno);
    } catch (const std::bad_alloc&) {
        // Drops whatever was read before memory ran out, so no partial content is returned with
        // the failure.
        read.bytes = std::string();
        read.status = PathsFileRead::Status::Unreadable;
        read.reason = "there is not enough memory to read its " + std::to_string(info.st_size) + " bytes";
        return read;
    }
    read.status = PathsFileRead::Status::Read;
    return read;
}

} // namespace vellora
