// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/PathsFile.h"

#include "ContentHash.h"
#include "catalogue/Catalogue.h"
#include "storage/CatalogueSession.h"

#include "FileContents.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <string>

using namespace vellora;
using vellora::test::readFile;
using vellora::test::writeFile;

namespace {

// A book inside an archive: the archive's path, a zero byte, the member's name.
const std::string MemberPath("/books/lib.zip\0dir/\x8a\xa0\xaf.fb2", 27);

class PathsFileVersions : public ::testing::Test
{
protected:
    void saveLibrary()
    {
        Catalogue tree;
        CatalogueNode* author = tree.appendNode(nullptr, "Author");
        tree.appendBook(author, "In an archive", MemberPath);
        tree.appendBook(author, "A file", "/books/a.txt");
        Catalogue ignored;
        CatalogueSession session(m_file, "");
        session.open(ignored, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Create);
        session.save(tree);
    }
    // The paths of the two books as a load gives them.
    std::pair<std::string, std::string> loadedPaths(PathsLoad::From& from)
    {
        Catalogue tree;
        CatalogueSession session(m_file, "");
        session.open(tree, CatalogueFile::Access::Shared, CatalogueFile::IfMissing::Fail);
        from = session.pathsLoaded().from;
        const CatalogueNode* author = tree.topLevel(0);
        return {std::string(tree.child(author, 0)->path()), std::string(tree.child(author, 1)->path())};
    }

    vellora::test::TempDirectory m_dir;
    const std::string m_file = m_dir.pathOf("Vellora.dat");
    const std::string m_paths = m_file + ".paths";
};

std::uint32_t versionOf(const std::string& bytes)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(8)))
        | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(9))) << 8;
}

TEST_F(PathsFileVersions, AMembersPathComesBackWithArchiveAndMemberApart)
{
    saveLibrary();
    EXPECT_EQ(versionOf(readFile(m_paths)), 2u);
    PathsLoad::From from {};
    EXPECT_EQ(loadedPaths(from), std::make_pair(MemberPath, std::string("/books/a.txt")));
    EXPECT_EQ(from, PathsLoad::From::Stamp);
}

TEST_F(PathsFileVersions, AnOlderPathsFileStillLoads)
{
    saveLibrary();
    std::string bytes = readFile(m_paths);
    bytes[8] = 1;
    const std::size_t body = bytes.size() - 8;
    const std::uint64_t hash = contentHash(std::string_view(bytes).substr(0, body));
    for (int i = 0; i < 8; ++i)
        bytes[body + static_cast<std::size_t>(i)] = static_cast<char>(hash >> (8 * i));
    writeFile(m_paths, bytes);
    PathsLoad::From from {};
    EXPECT_EQ(loadedPaths(from), std::make_pair(MemberPath, std::string("/books/a.txt")));
    EXPECT_EQ(from, PathsLoad::From::Stamp);
}

} // namespace
