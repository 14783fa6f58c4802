// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/MemberPath.h"
#include "formats/ZipArchive.h"
#include "FileContents.h"
#include "TempDirectory.h"
#include "Zip64Fixture.h"
#include "ZipFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>

#include <string>
#include <vector>

using namespace vellora;
using vellora::test::TempDirectory;
using vellora::test::writeZip;
using vellora::test::ZipEntry;
using Kind = ZipEntry::Kind;

namespace {

// Checks how ZIP archives are listed and read, and how paths that name their members are made and
// taken apart. The archive tests write a ZIP into a temporary directory, open it through opened,
// then list its members and read them with readPrefix, which takes a bound in bytes. Where opening
// itself has to fail, ZipArchive::open is called directly. A failed opening is recorded here with
// its reason but still gives back null, so callers assert on the result before using it.
std::unique_ptr<ZipArchive> opened(const std::string& path)
{
    std::string reason;
    int systemError = 0;
    auto archive = ZipArchive::open(path, reason, systemError);
    EXPECT_TRUE(archive) << reason;
    return archive;
}

// Keeps the order of members(), so comparing the result with a vector checks order and number as
// well as the names.
std::vector<std::string> namesOf(const ZipArchive& archive)
{
    std::vector<std::string> names;
    for (const ZipArchive::Member& member : archive.members())
        names.push_back(member.name);
    return names;
}

TEST(ZipArchive, ListsRegularMembersInOrderWithTheirRawNames)
{
    TempDirectory dir;
    const std::string cp866Name = "\x8a\xa0\xaf\xa8\xe2\xa0\xab.txt"; // "Капитал.txt" in cp866
    // The directory entry must not show up among the members. The names that climb up or start at
    // the root must come back unchanged: listing does not tidy them.
    writeZip(dir.pathOf("a.zip"), {{"b.fb2", "b"}, {"sub/", "", Kind::Directory}, {"sub/a.txt", "a", Kind::Stored},
                                      {cp866Name, "c", Kind::Cp866Name}, {"../up.txt", "u"}, {"/abs.txt", "x"}});
    const auto archive = opened(dir.pathOf("a.zip"));
    ASSERT_TRUE(archive);
    EXPECT_EQ(namesOf(*archive),
        (std::vector<std::string> {"b.fb2", "sub/a.txt", cp866Name, "../up.txt", "/abs.txt"}));
    ZipArchive::Member member;
    // The lookup goes by the same raw bytes that the list gives, not by a decoded name.
    ASSERT_TRUE(archive->find(cp866Name, member));
    std::string bytes;
    ASSERT_TRUE(archive->readPrefix(member, 100, bytes));
    EXPECT_EQ(bytes, "c");
    EXPECT_FALSE(archive->find("missing", member));
    // Only the text for display is decoded: the cp866 bytes come out as readable UTF-8, after a
    // slash that joins them to the archive's path.
    EXPECT_EQ(displayPath(memberPath(dir.pathOf("a.zip"), cp866Name)), dir.pathOf("a.zip") + "/Капитал.txt");
}

// Sizes and offsets only in ZIP64 extra fields, the directory found through the ZIP64 end record: the members
// list and read as in any archive.
TEST(ZipArchive, Zip64ArchiveReadsAsAnyOther)
{
    TempDirectory dir;
    vellora::test::writeZip64(dir.pathOf("64.zip"), {{"a.txt", "first"}, {"sub/b.fb2", std::string(70000, 'b')}});
    const auto archive = opened(dir.pathOf("64.zip"));
    ASSERT_TRUE(archive);
    EXPECT_EQ(namesOf(*archive), (std::vector<std::string> {"a.txt", "sub/b.fb2"}));
    std::string bytes;
    ASSERT_TRUE(archive->readPrefix(archive->members()[0], 100, bytes));
    EXPECT_EQ(bytes, "first");
    // The bound may exceed the member: of the 100000 bytes allowed, the 70000 there are come back
    // and the call still succeeds. The string still holds "first" from the read before, which must
    // be replaced, not added to.
    ASSERT_TRUE(archive->readPrefix(archive->members()[1], 100000, bytes));
    EXPECT_EQ(bytes, std::string(70000, 'b'));
}

// A program started while an archive is open (a book opened during an import) does not inherit it: each of the
// process's descriptors on the archive is closed on exec.
TEST(ZipArchive, ItsDescriptorIsClosedOnExec)
{
    TempDirectory dir;
    writeZip(dir.pathOf("a.zip"), {{"a.txt", "a"}});
    const auto archive = opened(dir.pathOf("a.zip"));
    ASSERT_TRUE(archive);
    std::string bytes;
    // A read comes before the count, so that a descriptor opened for reading would be among those
    // looked at.
    ASSERT_TRUE(archive->readPrefix(archive->members()[0], 10, bytes));
    int onTheArchive = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // Each entry is a link named by the descriptor's number and pointing at what it has open.
        // A link that cannot be read, or that leads elsewhere, is passed over.
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (error || target != dir.pathOf("a.zip"))
            continue;
        ++onTheArchive;
        const int fd = std::stoi(entry.path().filename().string());
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    // Without this the loop could match nothing and the test would pass with no descriptor
    // checked.
    EXPECT_GE(onTheArchive, 1);
}

TEST(ZipArchive, InflatesOnlyTheBoundedPrefixOfABomb)
{
    TempDirectory dir;
    writeZip(dir.pathOf("bomb.zip"), {{"zeros", std::string(64 << 20, '\0')}});
    const auto archive = opened(dir.pathOf("bomb.zip"));
    ASSERT_TRUE(archive);
    const std::vector<ZipArchive::Member> members = archive->members();
    ASSERT_EQ(members.size(), 1u);
    std::string bytes;
    // The member holds 64 << 20 = 67108864 zero bytes and 100 * 1024 = 102400 are asked for.
    // Stopping at the bound is a success, not a failed read.
    ASSERT_TRUE(archive->readPrefix(members[0], 100 * 1024, bytes));
    EXPECT_EQ(bytes.size(), 100u * 1024);
}

TEST(ZipArchive, EncryptedMemberCannotBeInflated)
{
    TempDirectory dir;
    writeZip(dir.pathOf("secret.zip"), {{"secret.txt", "Hidden\n", Kind::Encrypted}, {"open.txt", "Open\n"}});
    const auto archive = opened(dir.pathOf("secret.zip"));
    ASSERT_TRUE(archive);
    const std::vector<ZipArchive::Member> members = archive->members();
    ASSERT_EQ(members.size(), 2u);
    // Encryption does not keep a member off the list: it is flagged there, and only reading it
    // fails.
    EXPECT_TRUE(members[0].encrypted);
    std::string bytes;
    EXPECT_FALSE(archive->readPrefix(members[0], 100, bytes));
    // The refused read before must leave the archive usable for its other members.
    EXPECT_TRUE(archive->readPrefix(members[1], 100, bytes));
    EXPECT_EQ(bytes, "Open\n");
}

TEST(ZipArchive, DamagedArchivesGiveAReason)
{
    TempDirectory dir;
    writeZip(dir.pathOf("whole.zip"), {{"a.txt", std::string(10000, 'a')}});
    const std::string whole = test::readFile(dir.pathOf("whole.zip"));
    // Each cut loses the end of the file, where a ZIP keeps its directory and end record. Even the
    // mildest, 10 bytes short, breaks the end record, which takes at least 22.
    for (const std::size_t keep : {std::size_t {4}, std::size_t {30}, whole.size() / 2, whole.size() - 10}) {
        const std::string path = dir.write("cut.zip", whole.substr(0, keep));
        std::string reason;
        int systemError = 0;
        EXPECT_FALSE(ZipArchive::open(path, reason, systemError)) << keep;
        EXPECT_FALSE(reason.empty());
        // The cut file itself can be opened and read, so no system error is given: the reason
        // alone tells what is wrong with the contents.
        EXPECT_EQ(systemError, 0);
    }
    std::string reason;
    int systemError = 0;
    EXPECT_FALSE(ZipArchive::open(dir.pathOf("missing.zip"), reason, systemError));
    EXPECT_FALSE(reason.empty());
}

TEST(ZipArchive, DamagedMemberDataFailsToInflate)
{
    TempDirectory dir;
    writeZip(dir.pathOf("a.zip"), {{"a.txt", std::string(100000, 'a') + std::string(100000, 'b')}});
    std::string bytes = test::readFile(dir.pathOf("a.zip"));
    // The deflated data starts after the local header (30 bytes and the name): spoil it.
    for (std::size_t i = 40; i < 80; ++i)
        bytes[i] = static_cast<char>(0xFF);
    // With the five letters of a.txt the header ends at byte 35, so bytes 40 to 79, now 0xFF, lie
    // within the data. The directory at the end is untouched, which is why the archive still opens
    // and lists its member.
    const std::string path = dir.write("spoilt.zip", bytes);
    const auto archive = opened(path);
    ASSERT_TRUE(archive);
    const std::vector<ZipArchive::Member> members = archive->members();
    ASSERT_EQ(members.size(), 1u);
    std::string prefix;
    // The bound of 1048576 bytes is above the member's 200000, so the read cannot end early at the
    // bound and miss the damage.
    EXPECT_FALSE(archive->readPrefix(members[0], 1 << 20, prefix));
}

TEST(MemberPath, KeepsArchiveAndMemberApart)
{
    // Both parts hold slashes of their own, so the split has to fall exactly where they were
    // joined.
    const std::string path = memberPath("/books/lib.zip", "dir/Book.fb2");
    EXPECT_TRUE(isMemberPath(path));
    EXPECT_EQ(splitMemberPath(path).archive, "/books/lib.zip");
    EXPECT_EQ(splitMemberPath(path).member, "dir/Book.fb2");
    EXPECT_EQ(displayPath(path), "/books/lib.zip/dir/Book.fb2");
    // A path that names no member comes back unchanged, so either kind can be passed without
    // asking first.
    EXPECT_EQ(displayPath("/books/plain.txt"), "/books/plain.txt");
    EXPECT_FALSE(isMemberPath("/books/plain.txt"));
    EXPECT_EQ(memberLastName("dir/sub/Book.fb2"), "Book.fb2");
    // A backslash parts names just as a slash does, so nothing of the climbing parts is left in
    // the last name.
    EXPECT_EQ(memberLastName("..\\..\\evil.txt"), "evil.txt");
    EXPECT_EQ(memberLastName("plain"), "plain");
}

} // namespace
