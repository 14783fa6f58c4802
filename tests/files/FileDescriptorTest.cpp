// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/FileDescriptor.h"

#include <gtest/gtest.h>

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

using vellora::FileDescriptor;

// Checks who closes a descriptor as FileDescriptor is destroyed, released, moved and reset. The
// tests keep the plain number and ask the kernel about it afterwards. The kernel hands out the
// lowest free number, so each check for a closed one must come before the next open could reuse
// it.
bool isOpenInThisProcess(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

int openNull()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TEST(FileDescriptor, ClosesWhatItOwnsOnceAndNothingItGaveAway)
{
    int fd = -1;
    {
        FileDescriptor owner(openNull());
        fd = owner.get();
        ASSERT_TRUE(owner.isOpen());
        EXPECT_TRUE(isOpenInThisProcess(fd));
    }
    EXPECT_FALSE(isOpenInThisProcess(fd)) << "closed with its owner";

    FileDescriptor giver(openNull());
    const int given = giver.release();
    EXPECT_FALSE(giver.isOpen());
    // After release the owner is empty, so this reset must not close the number given away.
    giver.reset();
    EXPECT_TRUE(isOpenInThisProcess(given)) << "released, it is the caller's";
    ::close(given);
}

TEST(FileDescriptor, MovesOwnershipAndClosesTheOldOneOnReset)
{
    FileDescriptor first(openNull());
    const int fd = first.get();
    FileDescriptor second = std::move(first);
    EXPECT_FALSE(first.isOpen()); // NOLINT(bugprone-use-after-move): a moved-from owner is empty
    EXPECT_EQ(second.get(), fd);

    FileDescriptor third(openNull());
    const int replaced = third.get();
    third = std::move(second);
    EXPECT_EQ(third.get(), fd);
    EXPECT_FALSE(isOpenInThisProcess(replaced)) << "what an owner held goes when it takes another";

    // The argument is opened while fd is still held, so the new descriptor gets another number and
    // the check below cannot mistake it for the old one.
    third.reset(openNull());
    EXPECT_FALSE(isOpenInThisProcess(fd));
    EXPECT_TRUE(third.close());
    EXPECT_FALSE(third.isOpen());
    EXPECT_TRUE(third.close()) << "an empty owner has nothing to close";
}

} // namespace
