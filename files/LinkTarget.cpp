// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/LinkTarget.h"

#include "files/PathNames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include <grp.h>
#include <pwd.h>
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

// Whether user may write the directory described by directory, by its mode bits: as its owner, as a member of
// its group (the user's groups as the group database lists them), or as anyone.
bool mayWrite(uid_t user, const struct stat& directory)
{
    if (directory.st_mode & S_IWOTH)
        return true;
    if (directory.st_uid == user)
        return (directory.st_mode & S_IWUSR) != 0;
    if (!(directory.st_mode & S_IWGRP))
        return false;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    while (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found)
        return false; // a user the database does not know has no groups but its own, which is not the directory's
    if (entry.pw_gid == directory.st_gid)
        return true;
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    while (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count) > groups.size() ? static_cast<std::size_t>(count)
                                                                       : groups.size() * 2);
        count = static_cast<int>(groups.size());
    }
    return std::find(groups.begin(), groups.begin() + count, directory.st_gid) != groups.begin() + count;
}

// Whether a link described by link, in the directory that holds it, may be followed: it is this process's effective
// user's or root's, or its owner may not write that directory, so that it was not put there by whoever could also
// put it there now. This is the kernel's fs.protected_symlinks rule made to hold in every directory, not only in
// sticky ones that everyone may write, and without its trust in the directory's owner: in a directory of another
// user, that user's link may point anywhere, at a file of this user's that a save would then overwrite.
bool wouldFollow(const struct stat& link, const std::string& linkPath)
{
    if (link.st_uid == ::geteuid() || link.st_uid == 0)
        return true;
    struct stat directory;
    if (::stat(directoryOf(linkPath).c_str(), &directory) != 0)
        return false; // where the link's directory cannot be looked at, its owner's rights cannot be either
    return !mayWrite(link.st_uid, directory);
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
