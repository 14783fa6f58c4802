// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/PathsFile.h"

#include "ContentHash.h"
#include "catalogue/Catalogue.h"
#include "storage/CatalogueSession.h"

#include "FileContents.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace vellora;
using vellora::test::readFile;
using vellora::test::writeFile;

namespace {

// Each node's text and path (none for a node without one), depth first.
using TextsAndPaths = std::vector<std::pair<std::string, std::optional<std::string>>>;

std::string bytes(const char* text, std::size_t size)
{
    return std::string(text, size);
}

// A library of awkward paths: books of one folder, of several, in an archive (the zero byte between the archive
// and its member), in no folder, an empty path, a folder with no name after it, bytes that a file name may hold,
// two books of one place, one title by two authors, and a node without a path.
const TextsAndPaths kLibrary = {
    {"\xc0\xe2\xf2\xee\xf0", std::nullopt},
    {"Book one", "/books/\xc0\xe2\xf2\xee\xf0/Book one.txt"},
    {"Book two", "/books/\xc0\xe2\xf2\xee\xf0/Book two.fb2"},
    {"In an archive", bytes("/books/lib.zip\0dir/\x8a\xa0\xaf.fb2", 27)},
    {"Second member", bytes("/books/lib.zip\0second.txt", 25)},
    {"Odd bytes", "/books/\x01\t\r\n\xff odd/name with \\ and spaces"},
    {"No folder", "relative-name.txt"},
    {"Empty path", ""},
    {"A folder alone", "/books/dir/"},
    {"Series", std::nullopt},
    {"Title", "/books/\xc0\xe2\xf2\xee\xf0/Series/Title.txt"},
    {"Unknown", "/books/\xc0\xe2\xf2\xee\xf0/u1.txt"},
    {"Unknown", "/books/\xc0\xe2\xf2\xee\xf0/u2.txt"},
    {"Other", std::nullopt},
    {"Book one", "/books/Other/Book one.txt"},
    {"No path at all", std::nullopt},
};
// The levels of kLibrary's nodes.
const std::vector<int> kLevels = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 0, 1, 1};

// kLibrary's catalogue and its paths file, as the previous format's encoder (version 2, each path whole) wrote them.
const std::string kVersion2Catalogue = "\xc0\xe2\xf2\xee\xf0\r\n\tBook one\r\n\tBook two\r\n\tIn an archive\r\n"
                                       "\tSecond member\r\n\tOdd bytes\r\n\tNo folder\r\n\tEmpty path\r\n"
                                       "\tA folder alone\r\n\tSeries\r\n\t\tTitle\r\n\tUnknown\r\n\tUnknown\r\n"
                                       "Other\r\n\tBook one\r\n\tNo path at all\r\n";
const std::string kVersion2Paths(
    "\x56\x4c\x52\x50\x41\x54\x48\x53\x02\x00\x00\x00\x40\x00\x00\x00\xbc\x00\x00\x00\x00\x00\x00\x00"
    "\x6a\xe8\x84\x78\xb4\xa7\xf2\x86\x10\x00\x00\x00\x00\x00\x00\x00\x0c\x00\x00\x00\x00\x00\x00\x00"
    "\xb2\x00\x00\x00\x00\x00\x00\x00\xc5\x00\x00\x00\x00\x00\x00\x00\x01\x03\x00\x05\xc0\xe2\xf2\xee"
    "\xf0\x08\x42\x6f\x6f\x6b\x20\x6f\x6e\x65\x00\x03\x01\x08\x42\x6f\x6f\x6b\x20\x74\x77\x6f\x00\x03"
    "\x01\x0d\x49\x6e\x20\x61\x6e\x20\x61\x72\x63\x68\x69\x76\x65\x00\x03\x01\x0d\x53\x65\x63\x6f\x6e"
    "\x64\x20\x6d\x65\x6d\x62\x65\x72\x00\x03\x01\x09\x4f\x64\x64\x20\x62\x79\x74\x65\x73\x00\x03\x01"
    "\x09\x4e\x6f\x20\x66\x6f\x6c\x64\x65\x72\x00\x03\x01\x0a\x45\x6d\x70\x74\x79\x20\x70\x61\x74\x68"
    "\x00\x03\x01\x0e\x41\x20\x66\x6f\x6c\x64\x65\x72\x20\x61\x6c\x6f\x6e\x65\x01\x05\x01\x06\x53\x65"
    "\x72\x69\x65\x73\x05\x54\x69\x74\x6c\x65\x00\x02\x01\x07\x55\x6e\x6b\x6e\x6f\x77\x6e\x00\x02\x01"
    "\x07\x55\x6e\x6b\x6e\x6f\x77\x6e\x01\x03\x00\x05\x4f\x74\x68\x65\x72\x08\x42\x6f\x6f\x6b\x20\x6f"
    "\x6e\x65\x00\x19\x2f\x62\x6f\x6f\x6b\x73\x2f\xc0\xe2\xf2\xee\xf0\x2f\x42\x6f\x6f\x6b\x20\x6f\x6e"
    "\x65\x2e\x74\x78\x74\x12\x07\x74\x77\x6f\x2e\x66\x62\x32\x07\x14\x6c\x69\x62\x2e\x7a\x69\x70\x00"
    "\x64\x69\x72\x2f\x8a\xa0\xaf\x2e\x66\x62\x32\x00\x0f\x0a\x73\x65\x63\x6f\x6e\x64\x2e\x74\x78\x74"
    "\x07\x20\x01\x09\x0d\x0a\xff\x20\x6f\x64\x64\x2f\x6e\x61\x6d\x65\x20\x77\x69\x74\x68\x20\x5c\x20"
    "\x61\x6e\x64\x20\x73\x70\x61\x63\x65\x73\x00\x11\x72\x65\x6c\x61\x74\x69\x76\x65\x2d\x6e\x61\x6d"
    "\x65\x2e\x74\x78\x74\x00\x00\x00\x0b\x2f\x62\x6f\x6f\x6b\x73\x2f\x64\x69\x72\x2f\x07\x16\xc0\xe2"
    "\xf2\xee\xf0\x2f\x53\x65\x72\x69\x65\x73\x2f\x54\x69\x74\x6c\x65\x2e\x74\x78\x74\x0d\x06\x75\x31"
    "\x2e\x74\x78\x74\x0e\x05\x32\x2e\x74\x78\x74\x07\x12\x4f\x74\x68\x65\x72\x2f\x42\x6f\x6f\x6b\x20"
    "\x6f\x6e\x65\x2e\x74\x78\x74\x95\x31\xaa\xe2\x66\x5b\x46\xc8",
    447);

TextsAndPaths textsAndPaths(const Catalogue& tree)
{
    TextsAndPaths found;
    tree.forEachDepthFirst([&found](const CatalogueNode& node, int) {
        found.emplace_back(
            std::string(node.text()), node.hasPath() ? std::optional<std::string>(node.path().str()) : std::nullopt);
    });
    return found;
}

std::uint32_t versionOf(const std::string& file)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(file.at(8)))
        | static_cast<std::uint32_t>(static_cast<unsigned char>(file.at(9))) << 8;
}

// The same file under another version number, its trailer's hash made again.
std::string asVersion(std::string file, char version)
{
    file[8] = version;
    const std::size_t body = file.size() - 8;
    const std::uint64_t hash = contentHash(std::string_view(file).substr(0, body));
    for (int i = 0; i < 8; ++i)
        file[body + static_cast<std::size_t>(i)] = static_cast<char>(hash >> (8 * i));
    return file;
}

class PathsFileVersions : public ::testing::Test
{
protected:
    void saveLibrary()
    {
        Catalogue tree;
        std::vector<CatalogueNode*> last;
        for (std::size_t i = 0; i < kLibrary.size(); ++i) {
            const auto level = static_cast<std::size_t>(kLevels[i]);
            CatalogueNode* parent = level == 0 ? nullptr : last[level - 1];
            CatalogueNode* node = kLibrary[i].second ? tree.appendBook(parent, kLibrary[i].first, *kLibrary[i].second)
                                                     : tree.appendNode(parent, kLibrary[i].first);
            last.resize(level);
            last.push_back(node);
        }
        save(tree);
    }
    void save(const Catalogue& tree)
    {
        Catalogue ignored;
        CatalogueSession session(m_file, "");
        session.open(ignored, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Create);
        session.save(tree);
    }
    TextsAndPaths load(PathsLoad::From& from, Catalogue& tree)
    {
        CatalogueSession session(m_file, "");
        session.open(tree, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Fail);
        from = session.pathsLoaded().from;
        return textsAndPaths(tree);
    }
    TextsAndPaths load(PathsLoad::From& from)
    {
        Catalogue tree;
        return load(from, tree);
    }

    vellora::test::TempDirectory m_dir;
    const std::string m_file = m_dir.pathOf("Vellora.dat");
    const std::string m_paths = m_file + ".paths";
};

TEST_F(PathsFileVersions, ASaveWritesVersion3AndEveryPathComesBackByteForByte)
{
    saveLibrary();
    EXPECT_EQ(versionOf(readFile(m_paths)), 3u);
    PathsLoad::From from {};
    EXPECT_EQ(load(from), kLibrary);
    EXPECT_EQ(from, PathsLoad::From::Stamp);
}

// Version 1 has version 2's layout, from before paths could name archive members.
class OlderPathsFile : public PathsFileVersions, public ::testing::WithParamInterface<char>
{
};

TEST_P(OlderPathsFile, LoadsEveryPathAsItWasWritten)
{
    writeFile(m_file, kVersion2Catalogue);
    writeFile(m_paths, asVersion(kVersion2Paths, GetParam()));
    PathsLoad::From from {};
    EXPECT_EQ(load(from), kLibrary);
    EXPECT_EQ(from, PathsLoad::From::Stamp);
}

// Another program added a book: the file's stamp no longer names the catalogue, and the entries find their books
// by their places, which only the two books of one place cannot tell apart.
TEST_P(OlderPathsFile, AfterAnotherProgramsChangeFindsItsBooksByTheirPlaces)
{
    writeFile(m_file, "New author\r\n\tNew book\r\n" + kVersion2Catalogue);
    writeFile(m_paths, asVersion(kVersion2Paths, GetParam()));
    TextsAndPaths expected = kLibrary;
    expected[11].second = expected[12].second = std::nullopt;
    expected.insert(expected.begin(), {{"New author", std::nullopt}, {"New book", std::nullopt}});
    PathsLoad::From from {};
    EXPECT_EQ(load(from), expected);
    EXPECT_EQ(from, PathsLoad::From::Places);
}

TEST_P(OlderPathsFile, IsWrittenAgainInTheNewVersionWithTheSamePaths)
{
    writeFile(m_file, kVersion2Catalogue);
    writeFile(m_paths, asVersion(kVersion2Paths, GetParam()));
    {
        Catalogue tree;
        PathsLoad::From from {};
        load(from, tree);
        tree.setText(tree.topLevel(1), "Another");
        save(tree);
    }
    EXPECT_EQ(versionOf(readFile(m_paths)), 3u);
    TextsAndPaths expected = kLibrary;
    expected[13].first = "Another";
    PathsLoad::From from {};
    EXPECT_EQ(load(from), expected);
    EXPECT_EQ(from, PathsLoad::From::Stamp);
}

INSTANTIATE_TEST_SUITE_P(PathsFile, OlderPathsFile, ::testing::Values('\x01', '\x02'),
    [](const ::testing::TestParamInfo<char>& info) { return "Version" + std::to_string(int(info.param)); });

// What no save writes in version 3 is damage: a folder that does not end where a path is cut, a name that holds a
// '/' or a zero byte, a name that claims more of its book's text (or of the previous name) than there is, a folder
// that shares more than the previous one has.
struct CutCase
{
    const char* name;
    std::string section; // the one entry's path, coded
};

void PrintTo(const CutCase& c, std::ostream* out)
{
    *out << c.name;
}

class BadCut : public PathsFileVersions, public ::testing::WithParamInterface<CutCase>
{
};

TEST_P(BadCut, MakesTheFileDamaged)
{
    // One book, "Book" below "A": its places entry, then the paths section under test.
    Catalogue tree;
    tree.appendBook(tree.appendNode(nullptr, "A"), "Book", "/books/Book.txt");
    save(tree);
    std::string file = readFile(m_paths);
    const auto u64 = [&file](std::size_t at) {
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(file[at + static_cast<std::size_t>(i)]);
        return value;
    };
    const std::size_t placesEnd = 64 + u64(48);
    // Another folder than the empty one, the name's first 4 bytes its text's: "/books/" and ".txt" written.
    ASSERT_EQ(file.substr(placesEnd, file.size() - 8 - placesEnd), std::string("\x11\x00\x07/books/\x04.txt", 15));
    const std::string& section = GetParam().section;
    file = file.substr(0, placesEnd) + section + std::string(8, '\0');
    for (int i = 0; i < 8; ++i)
        file[56 + static_cast<std::size_t>(i)] = static_cast<char>(section.size() >> (8 * i));
    writeFile(m_paths, asVersion(file, '\x03'));
    EXPECT_FALSE(isWholePathsFile(readFile(m_paths)));
    PathsLoad::From from {};
    Catalogue loaded;
    load(from, loaded);
    EXPECT_EQ(from, PathsLoad::From::Damaged);
    EXPECT_FALSE(loaded.child(loaded.topLevel(0), 0)->hasPath());
}

const CutCase kBadCuts[] = {
    {"FolderNotEndingInASlash", std::string("\x01\x00\x06/books\x04.txt", 14)},
    {"NameWithASlash", std::string("\x01\x00\x01/\x05x/txt", 10)},
    {"NameWithAZeroByte", std::string("\x01\x00\x01/\x05x\0txt", 10)},
    {"NameClaimingMoreThanTheText", std::string("\x15\x00\x07/books/\x00", 11)},
    {"NameClaimingMoreThanThePreviousName", std::string("\x07\x00\x07/books/\x01x", 12)},
    {"FolderSharingMoreThanThePrevious", std::string("\x01\x01\x01/\x01x", 6)},
};

INSTANTIATE_TEST_SUITE_P(PathsFile, BadCut, ::testing::ValuesIn(kBadCuts),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

} // namespace
