// SPDX-License-Identifier: GPL-3.0-or-later

#include "files/AbsolutePath.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using vellora::absolutePath;
using vellora::test::TempDirectory;

// Runs a test's body in a directory and goes back after it, also when an assertion ends the body.
class InDirectory
{
public:
    explicit InDirectory(const std::string& dir) { std::filesystem::current_path(dir); }
    ~InDirectory() { std::filesystem::current_path(m_before); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path m_before = std::filesystem::current_path();
};

TEST(AbsolutePath, ResolvesTheDirectoriesOfARelativePathAndKeepsItsLastComponent)
{
    TempDirectory dir;
    std::filesystem::create_directories(dir.pathOf("work/books"));
    std::filesystem::create_directory_symlink("books", dir.pathOf("work/shelf"));
    std::filesystem::create_symlink("b1.txt", dir.pathOf("work/books/link.txt"));
    const std::string work = std::filesystem::canonical(dir.pathOf("work")).string();
    const InDirectory in(dir.pathOf("work"));

    struct Case
    {
        std::string path;
        std::string absolute;
    };
    const Case cases[] = {
        {"b1.txt", work + "/b1.txt"},
        {"books/b1.txt", work + "/books/b1.txt"},
        {"./books/./b1.txt", work + "/books/b1.txt"},
        {"shelf/link.txt", work + "/books/link.txt"}, // the directory's link goes, the book's link stays
        {"books/../books/b1.txt", work + "/books/b1.txt"},
        {"books/", work + "/books"},
        {".", work},
        {"books/..", work},
        {"..", std::filesystem::canonical(dir.path()).string()},
        {"missing/b1.txt", work + "/missing/b1.txt"}, // a directory that is not there is joined as it is
        {"\xff\xfe.txt", work + "/\xff\xfe.txt"},
        // An absolute path is kept as it is, links, dots and all.
        {"/a/../b/./c.txt", "/a/../b/./c.txt"},
        {"/", "/"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(absolutePath(c.path), c.absolute) << c.path;
}

} // namespace
