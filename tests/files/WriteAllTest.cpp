// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/WriteAll.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(WriteAll, WritesEveryByteOrSaysWhyNot)
{
    vellora::test::TempDirectory dir;
    const std::string path = dir.pathOf("out");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // More than one pipe or page: the kernel may take it in parts.
    const std::string text(1 << 20, 'x');
    EXPECT_TRUE(vellora::writeAll(fd, text.data(), text.size()));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(text.size()));

    // At an offset, the descriptor's own offset stays where it was.
    EXPECT_TRUE(vellora::writeAllAt(fd, "AB", 2, 3));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(text.size()));
    ::close(fd);
    std::string expected = text;
    expected.replace(3, 2, "AB");
    EXPECT_EQ(vellora::test::readFile(path), expected);

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full here";
    errno = 0;
    EXPECT_FALSE(vellora::writeAll(full, "x", 1));
    EXPECT_EQ(errno, ENOSPC);
    ::close(full);
}

} // namespace
