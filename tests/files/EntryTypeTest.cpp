// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/EntryType.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vellora::EntryType;
using vellora::entryTypeOf;

// Checks that entryTypeOf and isDirectory report what a link leads to, not the link itself. SetUp
// fills a fresh directory for each test with one entry of each kind. The first test goes through
// listed, which reads that directory and maps names to types; the second asks by full path.
class EntryTypes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(::mkdir(m_dir.pathOf("dir").c_str(), 0700), 0);
        m_dir.write("file", "x");
        // Link targets are relative, so they resolve from the directory that holds the link,
        // whatever the working directory is.
        ASSERT_EQ(::symlink("dir", m_dir.pathOf("dir-link").c_str()), 0);
        ASSERT_EQ(::symlink("file", m_dir.pathOf("file-link").c_str()), 0);
        // Nothing named "missing" is created, so following this link fails.
        ASSERT_EQ(::symlink("missing", m_dir.pathOf("dangling").c_str()), 0);
        ASSERT_EQ(::symlink("dir-link", m_dir.pathOf("link-to-link").c_str()), 0);
        ASSERT_EQ(::mkfifo(m_dir.pathOf("fifo").c_str(), 0600), 0);
    }

    // Every entry's type, taken from the entry as readdir gives it, or with its type unknown, as on a file
    // system that does not say.
    std::map<std::string, EntryType> listed(bool typeUnknown) const
    {
        std::map<std::string, EntryType> types;
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(m_dir.path().c_str()), &::closedir);
        // An ASSERT would not compile here, as it returns without a value; hence the EXPECT and
        // the early return.
        EXPECT_TRUE(dir);
        if (!dir)
            return types;
        while (const dirent* entry = ::readdir(dir.get())) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            // The type is overwritten in a copy, which leaves the stream's own entry as readdir
            // filled it.
            dirent copy = *entry;
            if (typeUnknown)
                copy.d_type = DT_UNKNOWN;
            // The entry holds a bare name, so the open directory's descriptor goes with it to say
            // where that name is.
            types[entry->d_name] = entryTypeOf(::dirfd(dir.get()), copy);
        }
        return types;
    }

    vellora::test::TempDirectory m_dir;
};

TEST_F(EntryTypes, FollowLinksWhetherOrNotTheFileSystemGivesTheType)
{
    const std::map<std::string, EntryType> expected = {
        {"dir", EntryType::Directory},
        {"file", EntryType::RegularFile},
        {"dir-link", EntryType::Directory},
        {"file-link", EntryType::RegularFile},
        {"link-to-link", EntryType::Directory},
        {"dangling", EntryType::Other},
        {"fifo", EntryType::Other},
    };
    // One expected map serves both runs, so the type given by the file system and the one looked
    // up must agree.
    EXPECT_EQ(listed(false), expected);
    EXPECT_EQ(listed(true), expected);
}

TEST_F(EntryTypes, IsDirectoryFollowsLinksToo)
{
    for (const char* name : {"dir", "dir-link", "link-to-link"})
        EXPECT_TRUE(vellora::isDirectory(m_dir.pathOf(name))) << name;
    for (const char* name : {"file", "file-link", "dangling", "fifo", "missing"})
        EXPECT_FALSE(vellora::isDirectory(m_dir.pathOf(name))) << name;
}

} // namespace
