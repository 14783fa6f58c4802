// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/AddBookFile.h"
#include "TempDirectory.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueNode.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using namespace vellora;
using vellora::test::TempDirectory;

namespace {

// Checks what one call of AddBookFile leaves in a catalogue. The tests write a file, or name a
// path that cannot be read, then go down from the top-level author, through a series group if
// there is one, to the leaf that carries the path. The fixture gives each test its own directory,
// an empty catalogue and default settings. A file that yields no book still gets an entry, under
// an author text that tells what went wrong.
class AddBookFileTest : public ::testing::Test
{
protected:
    // The one book directly under the first author: its author node must have exactly one child.
    const CatalogueNode* onlyBookOf(const CatalogueNode* author)
    {
        // EXPECT and a plain return are used because the ASSERT macros return nothing and do not
        // compile in a function that returns a value. Callers therefore assert on the pointer they
        // get.
        EXPECT_NE(author, nullptr);
        if (!author)
            return nullptr;
        EXPECT_EQ(author->childCount(), 1u);
        return author->firstChild();
    }

    TempDirectory m_dir;
    Catalogue m_tree;
    const RecognitionSettings m_settings {};
};

TEST_F(AddBookFileTest, FilesTheBookUnderItsAuthorWithItsPath)
{
    // With the default settings the first line is taken for the title and the line after the blank
    // one for the author.
    const std::string path = m_dir.write("war.txt", "War and Peace\r\n\r\nRovurod\r\n");
    AddBookFile(m_tree, path, m_settings);
    ASSERT_EQ(m_tree.topLevelCount(), 1u);
    const CatalogueNode* author = m_tree.firstTopLevel();
    EXPECT_EQ(author->text(), "Rovurod");
    // Only a book's leaf has a path, not its author or group. EveryCallAddsExactlyOneBook counts
    // books by this.
    EXPECT_FALSE(author->hasPath());
    const CatalogueNode* book = onlyBookOf(author);
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->text(), "War and Peace");
    ASSERT_TRUE(book->hasPath());
    EXPECT_EQ(book->path(), path);
    EXPECT_FALSE(book->hasChildren());
}

TEST_F(AddBookFileTest, SeriesBecomesAGroup)
{
    // The first line is split into the series "Dune" and the number "IV"; the number then goes in
    // front of the second line, giving "IV - God Emperor".
    const std::string path = m_dir.write("dune.txt", "Dune IV\r\nGod Emperor\r\n\r\nDodider\r\n");
    AddBookFile(m_tree, path, m_settings);
    const CatalogueNode* group = onlyBookOf(m_tree.firstTopLevel());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(m_tree.firstTopLevel()->text(), "Dodider");
    EXPECT_EQ(group->text(), "Dune");
    EXPECT_FALSE(group->hasPath());
    const CatalogueNode* book = onlyBookOf(group);
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->text(), "IV - God Emperor");
    EXPECT_EQ(book->path(), path);
}

TEST_F(AddBookFileTest, UnreadableAndEmptyFilesBecomeSpecialEntries)
{
    // Opening a pipe for reading normally waits for a writer, and there is none here: an import
    // that waited would hang the test.
    const std::string fifo = m_dir.pathOf("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case
    {
        const char* what;
        std::string path;
        const char* author;
    };
    // What cannot be read as a file goes under "Dead"; what can be read but holds nothing goes
    // under "Empty", and two CR bytes count as nothing.
    const std::vector<Case> cases = {
        {"missing file", m_dir.pathOf("missing.txt"), "Dead"},
        {"directory", m_dir.path(), "Dead"},
        {"named pipe", fifo, "Dead"},
        {"empty file", m_dir.write("empty.txt", ""), "Empty"},
        {"file of CR bytes", m_dir.write("cr.txt", "\r\r"), "Empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own catalogue: in a shared one the three "Dead" entries would gather
        // under one author, which then has more than one child.
        Catalogue tree;
        AddBookFile(tree, c.path, m_settings);
        ASSERT_EQ(tree.topLevelCount(), 1u);
        EXPECT_EQ(tree.firstTopLevel()->text(), c.author);
        const CatalogueNode* book = onlyBookOf(tree.firstTopLevel());
        ASSERT_NE(book, nullptr);
        // With no title to be had, the path serves as the text too.
        EXPECT_EQ(book->text(), c.path);
        EXPECT_EQ(book->path(), c.path);
    }
}

TEST_F(AddBookFileTest, PathKeepsItsBytesWhileTheTitleIsIn1251)
{
    const std::string missing = m_dir.pathOf("\xFF Книга.txt");
    AddBookFile(m_tree, missing, m_settings);
    const CatalogueNode* book = onlyBookOf(m_tree.firstTopLevel());
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(m_tree.firstTopLevel()->text(), "Dead");
    // The text is the path turned into Windows-1251: 0xFF, which is not valid UTF-8, becomes "?",
    // and each Cyrillic letter one byte. The path keeps its own bytes, as it must still name the
    // file.
    EXPECT_EQ(book->text(), m_dir.path() + "/? \xCA\xED\xE8\xE3\xE0.txt");
    EXPECT_EQ(book->path(), missing);
}

TEST_F(AddBookFileTest, EmptyTextsAreLeftToTheCatalogue)
{
    // Spaces make the difference from the file of CR bytes: this one is not filed under "Empty",
    // but gives neither author nor title, so both become "Unknown".
    const std::string path = m_dir.write("blank.txt", "\r\n\r\n  ");
    AddBookFile(m_tree, path, m_settings);
    EXPECT_EQ(m_tree.firstTopLevel()->text(), "Unknown");
    const CatalogueNode* book = onlyBookOf(m_tree.firstTopLevel());
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->text(), "Unknown");
    EXPECT_EQ(book->path(), path);
}

TEST_F(AddBookFileTest, EveryCallAddsExactlyOneBook)
{
    // The binary file's length of 5 is given because its bytes start with a zero, where a plain C
    // string would end.
    const std::vector<std::string> files = {
        m_dir.write("a.txt", "War\r\n\r\nRovurod\r\n"),
        m_dir.write("b.txt", "Peace\r\n\r\nrovurod\r\n"),
        m_dir.write("c.bin", std::string("\0\xFF<\x1B\0", 5)),
        m_dir.write("d.html", "<html>\r\n<title Rovurod"),
        m_dir.pathOf("gone.txt"),
    };
    std::size_t nodes = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::size_t before = m_tree.nodeCount();
        AddBookFile(m_tree, path, m_settings);
        // A new author or group adds nodes besides the leaf, so the growth is only known to be at
        // least one; the books are counted by their paths below.
        EXPECT_GT(m_tree.nodeCount(), before);
        nodes = m_tree.nodeCount();
    }
    std::vector<std::string> paths;
    m_tree.forEachDepthFirst([&](const CatalogueNode& node, int) {
        if (node.hasPath())
            paths.emplace_back(node.path());
    });
    EXPECT_EQ(paths.size(), files.size()) << "one leaf with a path per file, " << nodes << " nodes in all";
    ASSERT_GE(m_tree.topLevelCount(), 1u);
    // The spelling that came first stays: "rovurod" from b.txt joins this author without renaming
    // it.
    EXPECT_EQ(m_tree.firstTopLevel()->text(), "Rovurod");
    EXPECT_EQ(m_tree.firstTopLevel()->childCount(), 2u) << "the author is found again with letter case ignored";
}

} // namespace
