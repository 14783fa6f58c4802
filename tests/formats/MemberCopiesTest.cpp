// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/MemberCopies.h"
#include "formats/MemberPath.h"
#include "FileContents.h"
#include "TempDirectory.h"
#include "ZipFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace vellora;
using vellora::test::TempDirectory;
using vellora::test::writeZip;
using vellora::test::ZipEntry;

namespace {

// Copies members of a zip archive out to files and checks their contents, their names and their
// removal. Each copy is made from a joined archive and member path; success gives the new file's
// path, failure an empty string and a reason. The copies live as long as the MemberCopies object,
// so the inner block ends its life before the last check.
TEST(MemberCopies, CopiesWholeMembersUnderTheirLastNamesAndRemovesThemAtTheEnd)
{
    TempDirectory dir;
    const std::string archive = dir.pathOf("a.zip");
    const std::string big(3 << 20, 'x');
    const std::string cp866 = "\x8a\xa0\xaf\xa8\xe2\xa0\xab.txt"; // "Капитал.txt" in cp866
    writeZip(archive, {{"a/b/../book.fb2", big}, {"x/book.fb2", "other"}, {"dir/..", "dots"},
                          {cp866, "k", ZipEntry::Kind::Cp866Name}, {"bad.txt", "x", ZipEntry::Kind::Encrypted}});
    // Outlives the block, so the path can still be checked once the copies are gone.
    std::string directory;
    {
        MemberCopies copies;
        std::string reason;
        const std::string first = copies.copy(memberPath(archive, "a/b/../book.fb2"), reason);
        const std::string second = copies.copy(memberPath(archive, "x/book.fb2"), reason);
        const std::string dots = copies.copy(memberPath(archive, "dir/.."), reason);
        const std::string named = copies.copy(memberPath(archive, cp866), reason);
        ASSERT_FALSE(first.empty() || second.empty() || dots.empty() || named.empty()) << reason;
        directory = copies.directory();
        // Each copy lies one folder below the common directory, which lets two files named
        // book.fb2 stand side by side.
        for (const std::string* copy : {&first, &second, &dots, &named})
            EXPECT_EQ(std::filesystem::path(*copy).parent_path().parent_path(), directory);
        EXPECT_EQ(test::readFile(first), big);
        EXPECT_EQ(test::readFile(second), "other");
        EXPECT_NE(first, second);
        EXPECT_EQ(std::filesystem::path(first).filename(), "book.fb2");
        // The last part of "dir/.." would name a folder, so "book" takes its place.
        EXPECT_EQ(std::filesystem::path(dots).filename(), "book");
        EXPECT_EQ(std::filesystem::path(named).filename(), "Капитал.txt");

        for (const std::string& missing : {memberPath(archive, "bad.txt"), memberPath(archive, "none"),
                 memberPath(dir.pathOf("none.zip"), "a")}) {
            // Emptied each time, so a reason left by the call before can't pass for this one's.
            reason.clear();
            EXPECT_EQ(copies.copy(missing, reason), "");
            EXPECT_FALSE(reason.empty());
        }
    }
    EXPECT_FALSE(std::filesystem::exists(directory));
}

} // namespace
