// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/PathsFile.h"

#include "files/FileDescriptor.h"
#include "files/LinkTarget.h"
#include "files/ReadAll.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

PathsFileRead readPathsFile(const std::string& catalogueTarget)
{
    return readPathsFileNamed(catalogueTarget + kPathsSuffix);
}

PathsFileRead readPathsFileNamed(const std::string& name)
{
    PathsFileRead read;
    read.name = name;
    const FollowedName followed = followLinks(read.name);
    if (!followed.unsafeLink.empty()) {
        read.status = PathsFileRead::Status::UnsafeLink;
        read.reason = "the link " + followed.unsafeLink + " is not followed";
        return read;
    }
    const auto unreadable = [&read](int error) {
        read.status = PathsFileRead::Status::Unreadable;
        read.reason = std::error_code(error, std::generic_category()).message();
        return read;
    };
    if (followed.error)
        return unreadable(followed.error);
    struct stat info;
    if (::stat(followed.target.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) // nothing there: no such name, or a file where its directory would be
            return read;
        return unreadable(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        read.status = PathsFileRead::Status::NotRegularFile;
        return read;
    }
    FileDescriptor fd(::open(followed.target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen())
        return unreadable(errno);
    if (::fstat(fd.get(), &info) != 0)
        return unreadable(errno);
    if (!readAll(fd.get(), read.bytes))
        return unreadable(errno);
    read.status = PathsFileRead::Status::Read;
    return read;
}

} // namespace vellora
