// SPDX-License-Identifier: GPL-3.0-or-later

#include "DescriptorBudget.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

namespace vellora {

namespace {

// Descriptors beyond the heads: the walk lists one directory at a time, each reader lists at most one ahead, and
// the program keeps its catalogue and its own (a window's connection to the display, say).
constexpr std::size_t FixedReserve = 16;
constexpr std::size_t CountedBelow = 4096;
constexpr unsigned Retries = 8;

std::size_t softLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return CountedBelow;
    return static_cast<std::size_t>(limit.rlim_cur);
}

} // namespace

std::size_t openDescriptorCount()
{
    const std::size_t below = std::min(softLimit(), CountedBelow);
    std::size_t open = 0;
    // The process's own list of its descriptors is one read where asking for each number in turn is thousands of
    // calls; without /proc, each is asked for.
    if (DIR* listing = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(listing);
        while (const dirent* entry = ::readdir(listing)) {
            const char* name = entry->d_name;
            std::size_t fd = 0;
            const auto [end, error] = std::from_chars(name, name + std::strlen(name), fd);
            if (error == std::errc() && *end == '\0' && end != name && fd < below && fd != static_cast<std::size_t>(own))
                ++open;
        }
        ::closedir(listing);
        return open;
    }
    for (std::size_t fd = 0; fd < below; ++fd)
        open += ::fcntl(static_cast<int>(fd), F_GETFD) != -1;
    return open;
}

std::size_t headDescriptorBudget(std::size_t cap, std::size_t readers)
{
    const std::size_t limit = softLimit();
    const std::size_t taken = openDescriptorCount() + FixedReserve + readers;
    return limit > taken ? std::min(cap, (limit - taken) / 2) : 0;
}

bool isDescriptorShortage(int error)
{
    return error == EMFILE || error == ENFILE;
}

bool waitForDescriptors(unsigned attempt)
{
    if (attempt >= Retries)
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1u << std::min(attempt, 8u)));
    return true;
}

} // namespace vellora
