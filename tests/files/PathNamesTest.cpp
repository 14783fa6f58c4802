// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/PathNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vellora::directoryOf;
using vellora::joinPath;

// Checks directoryOf and joinPath with tables of paths and expected results. Both are held to
// plain text handling: dots stay, and bytes that are not UTF-8 pass through.
TEST(DirectoryOf, IsEverythingBeforeTheLastSlash)
{
    struct Case
    {
        const char* path;
        const char* directory;
    };
    // With the only slash at the front, as in "/vellora", the root itself is the answer rather
    // than an empty string. Without a slash it is ".".
    const Case cases[] = {
        {"/opt/vellora/vellora", "/opt/vellora"},
        {"/vellora", "/"},
        {"/", "/"},
        {"/a.b/c.d/vellora.bin", "/a.b/c.d"},
        {"/home/u/\xff\xfe/vellora", "/home/u/\xff\xfe"},
        {"/tmp/vellora (deleted)", "/tmp"},
        {"books/a.txt", "books"},
        {"a.txt", "."},
        {"", "."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(directoryOf(c.path), c.directory) << c.path;
}

TEST(JoinPath, InsertsOneSeparatorUnlessTheDirectoryEndsInOne)
{
    struct Case
    {
        const char* dir;
        const char* name;
        const char* joined;
    };
    // An empty directory adds no separator, as "/a.txt" would turn a relative name into an
    // absolute path. "a//" keeps both its slashes.
    const Case cases[] = {
        {"/home/user/books", "a.txt", "/home/user/books/a.txt"},
        {"/", "a.txt", "/a.txt"},
        {"books/", "a.txt", "books/a.txt"},
        {"books", "a.txt", "books/a.txt"},
        {"a//", "b", "a//b"},
        {"/x/./y", "..", "/x/./y/.."},
        {"", "a.txt", "a.txt"},
        {"/dir", "", "/dir/"},
        {"/\xC0\xE2", "\xFF.txt", "/\xC0\xE2/\xFF.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
        EXPECT_EQ(joinPath(c.dir, c.name), c.joined);
    }
}

} // namespace
