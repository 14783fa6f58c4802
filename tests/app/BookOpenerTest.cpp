// SPDX-License-Identifier: GPL-3.0-or-later

#include "BookOpener.h"
#include "FileDropFilter.h"
#include "TempDirectory.h"

#include "app/MessageBox.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using vellora::app::BookOpener;
using vellora::app::FileDropFilter;
using vellora::app::MessageBox;
using vellora::test::TempDirectory;

// One row of the table below: path holds the raw bytes of a file name, in whatever encoding, and
// encoded the URL expected for them.
struct UrlCase
{
    const char* what;
    std::string path;
    QByteArray encoded;
};

TEST(BookOpener, BuildsTheFileUrlFromThePathsExactBytes)
{
    // Each byte is encoded by itself: a lone E9 becomes %E9, not the two bytes UTF-8 would make of
    // it. A bare # or ? would start a fragment or query, and a bare % an escape, so these become
    // %23, %3F and %25.
    const UrlCase cases[] = {
        {"plain", "/books/war.txt", "file:///books/war.txt"},
        {"not UTF-8", "/books/caf\xE9.txt", "file:///books/caf%E9.txt"},
        {"UTF-8", "/books/\xD0\x9F\xD1\x83.txt", "file:///books/%D0%9F%D1%83.txt"},
        {"signs a URL would read", "/b/a#b?c%d e;f.txt", "file:///b/a%23b%3Fc%25d%20e%3Bf.txt"},
        {"control byte and backslash", "/b/a\x01\\b", "file:///b/a%01%5Cb"},
        {"root", "/", "file:///"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QUrl url = BookOpener::fileUrl(c.path);
        ASSERT_TRUE(url.isValid());
        EXPECT_TRUE(url.isLocalFile());
        // What the desktop's opener is handed.
        EXPECT_EQ(url.toEncoded(), c.encoded);
        // And what a drop of that URL gives back.
        EXPECT_EQ(FileDropFilter::localPathBytes(url), c.path);
    }
}

TEST(BookOpener, TakesARelativePathFromTheCurrentDirectory)
{
    TempDirectory dir;
    // With a null buffer getcwd allocates the string itself, hence the free below.
    char* before = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const QUrl url = BookOpener::fileUrl("sub/a b.txt");
    // Going back before the check shows that the path was made absolute when the URL was built,
    // not when it is read.
    ASSERT_EQ(::chdir(before), 0);
    std::free(before);
    EXPECT_EQ(FileDropFilter::localPathBytes(url), dir.path() + "/sub/a b.txt");
}

class BookOpenerOpen : public ::testing::Test
{
protected:
    // Recording keeps the opened URLs for takeOpened, and boxes left by earlier tests are dropped
    // so that each test counts its own.
    void SetUp() override
    {
        BookOpener::setRecording(true);
        MessageBox::takeShown();
    }
    void TearDown() override
    {
        BookOpener::setRecording(false);
        BookOpener::takeOpened();
        MessageBox::clearAnswers();
    }
    TempDirectory dir;
};

TEST_F(BookOpenerOpen, OpensAnExistingFileByItsBytes)
{
    const std::string book = dir.write("caf\xE9 #1.txt", "text");
    EXPECT_TRUE(BookOpener::open(nullptr, book));
    const std::vector<QUrl> opened = BookOpener::takeOpened();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(FileDropFilter::localPathBytes(opened[0]), book);
    // The byte E9, the space and the # each become one escape: %E9, %20 and %23.
    EXPECT_TRUE(opened[0].toEncoded().endsWith("/caf%E9%20%231.txt"));
    EXPECT_TRUE(MessageBox::takeShown().empty());
}

TEST_F(BookOpenerOpen, AFileThatIsGoneGivesABoxNamingIt)
{
    const std::string gone = dir.pathOf("Gone \xD0\x9F.txt");
    // Three ways to be gone: a name that is not there, a path that leads through a regular file as
    // if it were a directory, and an empty path, for which the box's second line is empty.
    for (const std::string& path : {gone, dir.pathOf("not-a-dir.txt") + "/inside.txt", std::string()}) {
        SCOPED_TRACE(path);
        if (path.find("not-a-dir") != std::string::npos)
            dir.write("not-a-dir.txt", "");
        MessageBox::setNextAnswer(QMessageBox::Ok);
        EXPECT_FALSE(BookOpener::open(nullptr, path));
        // Taking the boxes in each round empties the list, so the count of one holds for every
        // path.
        const auto shown = MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
        EXPECT_EQ(shown[0].caption, "Error");
        EXPECT_EQ(shown[0].text, "The book's file no longer exists:\n" + QFile::decodeName(path.c_str()));
        EXPECT_TRUE(BookOpener::takeOpened().empty());
    }
}

} // namespace
