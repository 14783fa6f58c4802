// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/LinkTarget.h"

#include "files/PathNames.h"

#include <cerrno>
#include <climits>

#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

// Everything up to and including the last slash; empty for a name in the working directory.
std::string directoryPrefix(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether the kernel would follow the link described by link from the directory that holds it: the link's owner
// is the follower or the directory's owner, or the directory is not both sticky and writable by everyone.
bool wouldFollow(const struct stat& link, const std::string& linkPath)
{
    struct stat directory;
    if (::stat(directoryOf(linkPath).c_str(), &directory) != 0)
        return true; // what cannot be looked at is for the open that follows to fail on
    const mode_t shared = S_ISVTX | S_IWOTH;
    if ((directory.st_mode & shared) != shared)
        return true;
    return link.st_uid == ::geteuid() || link.st_uid == directory.st_uid;
}

} // namespace

FollowedName followLinks(const std::string& name)
{
    FollowedName followed;
    followed.target = name;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info;
        if (::lstat(followed.target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return followed; // what is there, or why nothing is, is for the open that follows to find
        if (!wouldFollow(info, followed.target)) {
            followed.error = EACCES;
            followed.unsafeLink = followed.target;
            return followed;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(followed.target.c_str(), link.data(), link.size());
        if (length < 0) {
            followed.error = errno;
            return followed;
        }
        if (static_cast<std::size_t>(length) >= link.size()) {
            followed.error = ENAMETOOLONG;
            return followed;
        }
        link.resize(static_cast<std::size_t>(length));
        if (link.empty()) {
            followed.error = ENOENT;
            return followed;
        }
        followed.target = link.front() == '/' ? link : directoryPrefix(followed.target) + link;
    }
    followed.error = ELOOP;
    return followed;
}

} // namespace vellora
