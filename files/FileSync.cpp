// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/FileSync.h"

#include "files/FileDescriptor.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

// Flushes a directory, so that names created or renamed in it last through a crash, and finds the
// process's umask. The flush is best effort: no failure is reported.
void syncDirectory(const std::string& directory)
{
    FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isOpen())
        ::fsync(dir.get());
}

mode_t currentUmask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    // umask can be read only by setting it, and for that moment files made by other threads get
    // 022. Hence /proc is tried first.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace vellora
