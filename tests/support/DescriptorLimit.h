// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellora::test {

// UndefinedBehaviorSanitizer (built together with AddressSanitizer here, under VELLORA_SANITIZE) looks at memory
// through a pipe of its own before it checks a dynamic type it has not seen yet: in a process with no descriptor
// free, or one or two, it cannot, and reports the check as failed. Tests that run a process that short of
// descriptors skip under it, or leave it sanitizerDescriptors() more.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizerNeedsDescriptors = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SanitizerNeedsDescriptors = true;
#else
constexpr bool SanitizerNeedsDescriptors = false;
#endif
#else
constexpr bool SanitizerNeedsDescriptors = false;
#endif

// The descriptors that sanitizer takes at once, at most, in a process of the given number of threads: a pipe for
// each thread, when they all check a type at the same moment, as a pool's threads do when they end together.
constexpr int sanitizerDescriptors(int threads)
{
    return SanitizerNeedsDescriptors ? 2 * threads : 0;
}

// The RLIMIT_NOFILE under which exactly extra descriptors are free: the limit bounds the numbers a descriptor may
// take, so it is the number of the first free one after them.
inline rlim_t limitLeaving(int extra)
{
    int free = 0;
    for (int fd = 0;; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (free == extra)
            return static_cast<rlim_t>(fd);
        ++free;
    }
}

// What underDescriptorLimit gives when the child could not lower its limit, or check threw.
constexpr int LimitNotLowered = 90;
constexpr int CheckThrew = 91;

// Runs check in a child process whose RLIMIT_NOFILE leaves only extra descriptors free; its exit code, or -1
// when it did not exit by itself. What check threw is written to standard error.
inline int underDescriptorLimit(int extra, const std::function<int()>& check)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        const rlim_t limit = limitLeaving(extra);
        struct rlimit lowered
        {
            limit, limit
        };
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0)
            ::_exit(LimitNotLowered);
        try {
            ::_exit(check());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            ::_exit(CheckThrew);
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace vellora::test
