// SPDX-License-Identifier: GPL-3.0-or-later

#include "DescriptorBudget.h"
#include "files/FileDescriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using vellora::FileDescriptor;

// The count as each number answers it, the way the budget counted before it read the process's list.
std::size_t askedOneByOne(std::size_t below)
{
    std::size_t open = 0;
    for (std::size_t fd = 0; fd < below; ++fd)
        open += ::fcntl(static_cast<int>(fd), F_GETFD) != -1;
    return open;
}

std::size_t softLimit()
{
    struct rlimit limit;
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    return limit.rlim_cur == RLIM_INFINITY ? 4096 : std::min<std::size_t>(limit.rlim_cur, 4096);
}

TEST(DescriptorBudget, CountsTheOpenDescriptorsBelowTheLimitOnly)
{
    const std::size_t before = vellora::openDescriptorCount();
    EXPECT_EQ(before, askedOneByOne(softLimit()));

    // A descriptor far up, and one closed again, are counted as they are.
    const int high = static_cast<int>(std::min<std::size_t>(softLimit(), 4096)) - 5;
    ASSERT_GT(high, 64);
    FileDescriptor far(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, high));
    ASSERT_GE(far.get(), high);
    FileDescriptor near(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
    ASSERT_TRUE(near.isOpen());
    EXPECT_EQ(vellora::openDescriptorCount(), before + 2);
    near.reset();
    EXPECT_EQ(vellora::openDescriptorCount(), before + 1);

    // Under a lower limit the one above it is no longer among those counted.
    struct rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    struct rlimit lowered = limit;
    lowered.rlim_cur = static_cast<rlim_t>(high);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const std::size_t underLowered = vellora::openDescriptorCount();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(underLowered, before);
}

} // namespace
