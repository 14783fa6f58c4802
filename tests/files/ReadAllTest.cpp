// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/ReadAll.h"

#include "files/FileDescriptor.h"
#include "files/WriteAll.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using vellora::FileDescriptor;

TEST(ReadAll, ReadsAFileFromItsOffsetToItsEnd)
{
    vellora::test::TempDirectory dir;
    std::string text(300 * 1024, 'x');
    for (std::size_t i = 0; i < text.size(); i += 997)
        text[i] = static_cast<char>('a' + i % 26);
    const std::string path = dir.write("whole", text);
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.isOpen());
    std::string read = "left over";
    ASSERT_TRUE(vellora::readAll(fd.get(), read));
    EXPECT_EQ(read, text);

    ASSERT_EQ(::lseek(fd.get(), 1000, SEEK_SET), 1000);
    ASSERT_TRUE(vellora::readAll(fd.get(), read));
    EXPECT_EQ(read, text.substr(1000));
    ASSERT_TRUE(vellora::readAll(fd.get(), read));
    EXPECT_EQ(read, "");
}

// A pipe has no size to go by: more than the first room comes in, however the writer parts it.
TEST(ReadAll, ReadsAPipeUntilItsWriterCloses)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    FileDescriptor reading(ends[0]);
    const std::string text(200 * 1024 + 7, 'p');
    std::thread writer([&text, fd = ends[1]] {
        EXPECT_TRUE(vellora::writeAll(fd, text.data(), text.size()));
        ::close(fd);
    });
    std::string read;
    const bool whole = vellora::readAll(reading.get(), read);
    writer.join();
    ASSERT_TRUE(whole);
    EXPECT_EQ(read, text);
}

// A limit holds whatever the file's size says, and whatever it grows to: a sparse file of a gigabyte is refused
// without room made for it, one of exactly the limit is read, and a pipe that goes on is cut off past it.
TEST(ReadAll, ReadsNoMoreThanItsLimit)
{
    vellora::test::TempDirectory dir;
    const std::string path = dir.write("sparse", "");
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(fd.isOpen());
    ASSERT_EQ(::ftruncate(fd.get(), off_t(1) << 30), 0);
    std::string read = "left over";
    errno = 0;
    EXPECT_FALSE(vellora::readAll(fd.get(), read, 1 << 20));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(read, "");
    EXPECT_LE(read.capacity(), std::size_t(2) << 20);

    ASSERT_EQ(::ftruncate(fd.get(), 4096), 0);
    ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
    ASSERT_TRUE(vellora::readAll(fd.get(), read, 4096));
    EXPECT_EQ(read, std::string(4096, '\0'));

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    FileDescriptor reading(ends[0]);
    std::thread writer([fd = ends[1]] {
        const std::string piece(64 * 1024, 'p');
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(vellora::writeAll(fd, piece.data(), piece.size()));
        ::close(fd);
    });
    errno = 0;
    EXPECT_FALSE(vellora::readAll(reading.get(), read, 300 * 1024));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(read, "");
    std::string rest;
    EXPECT_TRUE(vellora::readAll(reading.get(), rest)); // the writer's rest, so that it ends
    writer.join();
}

// Room never filled first: a file large enough to be mapped on its own, read whole and from an offset, a pipe that
// outgrows the first room, and the limit.
TEST(ReadAll, ReadsIntoRoomNeverFilledFirst)
{
    vellora::ByteBuffer::mapFrom(2 << 20);
    vellora::test::TempDirectory dir;
    std::string text(5 * 1024 * 1024 + 3, 'x');
    for (std::size_t i = 0; i < text.size(); i += 4093)
        text[i] = static_cast<char>('a' + i % 26);
    const std::string path = dir.write("large", text);
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.isOpen());
    vellora::ReadBytes read;
    ASSERT_TRUE(vellora::readAll(fd.get(), read));
    EXPECT_TRUE(read.view() == text);

    ASSERT_EQ(::lseek(fd.get(), 7, SEEK_SET), 7);
    ASSERT_TRUE(vellora::readAll(fd.get(), read));
    EXPECT_TRUE(read.view() == std::string_view(text).substr(7));

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    FileDescriptor reading(ends[0]);
    const std::string piped(200 * 1024 + 7, 'p');
    std::thread writer([&piped, fd = ends[1]] {
        EXPECT_TRUE(vellora::writeAll(fd, piped.data(), piped.size()));
        ::close(fd);
    });
    vellora::ReadBytes fromPipe;
    const bool whole = vellora::readAll(reading.get(), fromPipe);
    writer.join();
    ASSERT_TRUE(whole);
    EXPECT_TRUE(fromPipe.view() == piped);

    ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
    errno = 0;
    EXPECT_FALSE(vellora::readAll(fd.get(), read, 1 << 20));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(read.size, 0u);
    ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
    ASSERT_TRUE(vellora::readAll(fd.get(), read, text.size()));
    EXPECT_EQ(read.size, text.size());
    vellora::ByteBuffer::mapFrom(32 << 20);
}

TEST(ReadAll, FailsWithTheErrnoOfTheRead)
{
    vellora::test::TempDirectory dir;
    const std::string path = dir.write("file", "text");
    FileDescriptor writeOnly(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(writeOnly.isOpen());
    std::string read;
    errno = 0;
    EXPECT_FALSE(vellora::readAll(writeOnly.get(), read));
    EXPECT_EQ(errno, EBADF);
}

} // namespace
