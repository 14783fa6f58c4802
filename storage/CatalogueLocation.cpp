// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/CatalogueLocation.h"

#include "files/PathNames.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vellora {

namespace {

// Unset, empty and relative values all fail this test, so callers treat them alike and go on to
// their next fallback.
bool isAbsolute(const std::string& path)
{
    return !path.empty() && path.front() == '/';
}

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Gives an empty string when the user has no entry or the lookup fails.
std::string passwordDatabaseHome()
{
    // sysconf answers -1 when the system sets no limit, hence the starting size chosen here.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // getpwuid_r returns its error instead of setting errno, and ERANGE means only that the buffer
    // is too small. The strings of the entry lie in that buffer, so pw_dir has to be copied out
    // before it goes.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found && found->pw_dir ? found->pw_dir : "";
}

} // namespace

LocationEnvironment LocationEnvironment::system()
{
    LocationEnvironment env;
    env.xdgDataHome = variable("XDG_DATA_HOME");
    env.home = variable("HOME");
    if (!isAbsolute(env.home))
        env.home = passwordDatabaseHome();
    env.exists = [](const std::string& path) {
        struct stat info;
        // lstat makes a dangling link count as present. Any failure other than ENOENT or ENOTDIR,
        // such as EACCES, does not prove absence and counts as present too.
        return lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
    };
    // Making a file in a directory takes both write and search permission.
    env.writableDirectory = [](const std::string& directory) { return access(directory.c_str(), W_OK | X_OK) == 0; };
    env.systemDirectory = [](const std::string& directory) {
        struct stat info;
        return inSystemHierarchy(directory) && stat(directory.c_str(), &info) == 0 && info.st_uid == 0;
    };
    return env;
}

// Compares text only and follows no links. "/lib64/x" leaves "64/x", then "/x", and matches;
// "/usrlocal" leaves "local" and does not.
bool inSystemHierarchy(const std::string& path)
{
    for (const std::string_view top : {"/usr", "/bin", "/sbin", "/lib"}) {
        if (path.compare(0, top.size(), top) != 0)
            continue;
        const std::string_view rest = std::string_view(path).substr(top.size());
        // "/lib" stands for /lib32, /lib64 and /libx32 too, not for a /library of someone's own.
        const bool libraryVariant
            = top == "/lib" && (rest.starts_with("32") || rest.starts_with("64") || rest.starts_with("x32"));
        const std::string_view after = libraryVariant ? rest.substr(rest.starts_with("x32") ? 3 : 2) : rest;
        if (after.empty() || after.front() == '/')
            return true;
    }
    return false;
}

std::string executableDirectory()
{
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            throw std::system_error(errno, std::generic_category(), "cannot find the executable");
        // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
        // may hold a shortened path and is read again at twice the size.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            // The kernel reports an absolute path, so it always holds a "/".
            return directoryOf(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string catalogueLocation(const std::string& executableDir, const LocationEnvironment& env)
{
    const std::string beside = joinPath(executableDir, kCatalogueFileName);
    // A catalogue already beside the executable wins even where the directory is not writable. The
    // systemDirectory function may be left unset, and calling an empty std::function would throw.
    if (env.exists(beside)
        || (env.writableDirectory(executableDir) && !(env.systemDirectory && env.systemDirectory(executableDir))))
        return beside;
    const std::string data = userDataDirectory(env);
    return data.empty() ? beside : joinPath(data, kCatalogueFileName);
}

// A relative XDG_DATA_HOME is ignored. With home "/home/user" the result is
// "/home/user/.local/share/vellora"; with no absolute home either, it is empty.
std::string userDataDirectory(const LocationEnvironment& env)
{
    std::string dataHome = env.xdgDataHome;
    if (!isAbsolute(dataHome)) {
        if (!isAbsolute(env.home))
            return {};
        dataHome = joinPath(env.home, ".local/share");
    }
    return joinPath(dataHome, "vellora");
}

// Returns the directory level that prevents the catalogue from being made, or an empty string if
// none does or the catalogue is already there.
std::string catalogueBlockedAt(const std::string& catalogue)
{
    struct stat info;
    if (lstat(catalogue.c_str(), &info) == 0)
        return {};
    std::string level = directoryOf(catalogue);
    // Climbs to the nearest level that exists: for "/data/a/b/file" with only "/data" present, it
    // stops at "/data". A plain file in the way ends the climb as well, and fails the S_ISDIR test
    // below.
    while (stat(level.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR) && level != "/" && level != ".")
        level = directoryOf(level);
    if (stat(level.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || access(level.c_str(), W_OK | X_OK) != 0)
        return level;
    return {};
}

void ensureCatalogueDirectory(const std::string& catalogue)
{
    const std::string directory = directoryOf(catalogue);
    if (directory == "." || directory == "/")
        return;
    // Top down, each level looked at before it is made: mkdir on a directory that exists may answer EACCES or
    // EROFS instead of EEXIST, which would stop at a level that needs no making.
    for (std::size_t end = directory.find('/', 1);; end = directory.find('/', end + 1)) {
        const std::string level = directory.substr(0, end);
        struct stat info;
        if (stat(level.c_str(), &info) != 0) {
            // EEXIST is accepted because another process may make the level between the stat and
            // the mkdir.
            if (errno != ENOENT || (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST))
                throw std::system_error(errno, std::generic_category(), "cannot make the directory " + level);
        } else if (!S_ISDIR(info.st_mode)) {
            throw std::system_error(ENOTDIR, std::generic_category(), "cannot make the directory " + level);
        }
        if (end == std::string::npos)
            return;
    }
}

} // namespace vellora
