// SPDX-License-Identifier: GPL-3.0-or-later

#include "DescriptorBudget.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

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
