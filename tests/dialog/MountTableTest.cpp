// SPDX-License-Identifier: GPL-3.0-or-later

#include "MountTable.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

namespace {

using vellora::readMountPoints;

// Feeds readMountPoints small mount tables written to a temporary directory and compares the paths
// it returns. The comparisons are on whole vectors, so they pin the table's order as well as its
// content.
TEST(MountTable, ListsEachMountPointOnceWithTheKernelsEscapesDecoded)
{
    const vellora::test::TempDirectory dir;
    const std::string table = dir.write("mounts",
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "/dev/sdb1 /media/My\\040Disk vfat rw 0 0\n"
        "/dev/sdc1 /mnt/back\\134slash\\011tab ext4 rw 0 0\n"
        "/dev/sdd1 /mnt/\\320\\272\\321\\203 ext4 rw 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "/dev/sde1 /media/My\\040Disk ext4 rw 0 0\n"
        "broken-line-without-fields\n"
        "none relative-path tmpfs rw 0 0\n");
    // Each escape is three octal digits for one byte: \040 is a space, \320\272 the bytes D0 BA.
    // The second /media/My Disk goes although its device and type differ, as do the line without
    // fields and the relative path.
    const std::vector<std::string> expected
        = {"/", "/media/My Disk", "/mnt/back\\slash\ttab", "/mnt/\xD0\xBA\xD1\x83", "/tmp"};
    EXPECT_EQ(readMountPoints(table), expected);
}

TEST(MountTable, LeavesOutTheKernelsOwnFileSystems)
{
    const vellora::test::TempDirectory dir;
    const std::string table = dir.write("mounts",
        "proc /proc proc rw 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "cgroup /sys/fs/cgroup/cpu cgroup rw 0 0\n"
        "udev /dev devtmpfs rw 0 0\n"
        "tmpfs /dev/shm tmpfs rw 0 0\n"
        "devpts /dev/pts devpts rw 0 0\n"
        "systemd-1 /mnt/auto autofs rw 0 0\n"
        "/dev/sda2 /devices ext4 rw 0 0\n"
        "/dev/sda3 /system ext4 rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "/dev/sdb1 /run/media/reader/BOOKS vfat rw 0 0\n");
    // /devices and /system only share letters with /dev and /sys, so a bare prefix match would
    // lose them.
    const std::vector<std::string> expected = {"/devices", "/system", "/run", "/run/media/reader/BOOKS"};
    EXPECT_EQ(readMountPoints(table), expected);
}

TEST(MountTable, KeepsABackslashThatIsNoEscape)
{
    const vellora::test::TempDirectory dir;
    // 9 is no octal digit, and \04 has only two digits before the space that ends the field.
    const std::string table = dir.write("mounts", "a /x\\9y\\04 t rw 0 0\n");
    EXPECT_EQ(readMountPoints(table), std::vector<std::string> {"/x\\9y\\04"});
}

TEST(MountTable, AnUnreadableTableGivesNone)
{
    EXPECT_TRUE(readMountPoints("/nonexistent/vellora/mounts").empty());
}

} // namespace
