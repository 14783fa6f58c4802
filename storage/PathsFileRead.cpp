#include "storage/PathsFile.h"

#include "files/FileDescriptor.h"
#include "files/ReadAll.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

PathsFileRead readPathsFile(const std::string& catalogueTarget)
{
    PathsFileRead read;
    read.name = catalogueTarget + kPathsSuffix;
    const auto unreadable = [&read](int error) {
        read.status = PathsFileRead::Status::Unreadable;
        read.reason = std::error_code(error, std::generic_category()).message();
        return read;
    };
    struct stat info;
    if (::lstat(read.name.c_str(), &info) != 0) {
        if (errno == ENOENT)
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
    if (::fstat(fd.get(), &info) != 0)
        return unreadable(errno);
    if (!S_ISREG(info.st_mode)) {
        read.status = PathsFileRead::Status::NotRegularFile;
        return read;
    }
    if (!readAll(fd.get(), read.bytes))
        return unreadable(errno);
    read.status = PathsFileRead::Status::Read;
    return read;
}

} // namespace vellora
