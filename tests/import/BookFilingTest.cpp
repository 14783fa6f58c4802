// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/Catalogue.h"
#include "catalogue/InsertBook.h"
#include "formats/MemberPath.h"
#include "import/BookFiling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vellora;

namespace {

BookTitle record(std::string title)
{
    BookTitle book {"Author", "", std::move(title)};
    book.index = BookTitle::Index::Record;
    return book;
}

std::size_t booksIn(const Catalogue& tree)
{
    std::size_t books = 0;
    tree.forEachDepthFirst([&](const CatalogueNode& node, int) { books += node.hasPath(); });
    return books;
}

TEST(TextSet, NumbersEachTextOnceInTheOrderItCame)
{
    TextSet set;
    std::vector<std::string> texts;
    // Enough to grow the table many times; texts that differ in one byte, and an empty one.
    for (int i = 0; i < 5000; ++i)
        texts.push_back(std::string(static_cast<std::size_t>(i % 7), 'x') + std::to_string(i));
    texts.push_back("");
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(set.insert(texts[i]), std::make_pair(i, true)) << texts[i];
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(set.insert(texts[i]), std::make_pair(i, false)) << texts[i];
        EXPECT_EQ(set.text(i), texts[i]);
    }
    EXPECT_EQ(set.size(), texts.size());
}

TEST(MemberSet, AMemberIsOneOfItsArchiveOnly)
{
    MemberSet set;
    EXPECT_TRUE(set.insert("/lib/a.zip", "1.fb2"));
    EXPECT_TRUE(set.insert("/lib/b.zip", "1.fb2"));
    EXPECT_TRUE(set.insert("/lib/a.zip", "2.fb2"));
    // Back to an archive seen before, and a member whose name is another's with the archive's path in front.
    EXPECT_FALSE(set.insert("/lib/a.zip", "1.fb2"));
    EXPECT_FALSE(set.insert("/lib/b.zip", "1.fb2"));
    EXPECT_TRUE(set.insert("/lib", "a.zip/1.fb2"));
    EXPECT_EQ(set.size(), 4u);
}

TEST(BookFiling, ARecordIsFiledOnlyWhenItsMemberIsNew)
{
    Catalogue tree;
    InsertBook(tree, "Author", "", "There", memberPath("/lib/a.zip", "1.fb2"));
    InsertBook(tree, "Author", "", "A file", "/lib/1.fb2");
    BookFiling filing(tree);
    EXPECT_FALSE(filing.file(record("Again"), memberPath("/lib/a.zip", "1.fb2")));
    EXPECT_TRUE(filing.file(record("Other archive"), memberPath("/lib/b.zip", "1.fb2")));
    // A file of the same name is no member.
    EXPECT_TRUE(filing.file(record("Member"), memberPath("/lib", "1.fb2")));
    // Listed twice in one index: filed once.
    EXPECT_TRUE(filing.file(record("New"), memberPath("/lib/a.zip", "2.fb2")));
    EXPECT_FALSE(filing.file(record("New again"), memberPath("/lib/a.zip", "2.fb2")));
    BookTitle skipped;
    skipped.index = BookTitle::Index::NotUtf8;
    EXPECT_FALSE(filing.file(skipped, memberPath("/lib/c.inpx", "c.inp")));
    // A book of a file inside an archive, filed once the set is made, is one of its members for a later record.
    EXPECT_TRUE(filing.file(BookTitle {"Author", "", "From the archive"}, memberPath("/lib/d.zip", "1.fb2")));
    EXPECT_FALSE(filing.file(record("Listed"), memberPath("/lib/d.zip", "1.fb2")));

    EXPECT_EQ(filing.index().added, 3u);
    EXPECT_EQ(filing.index().alreadyThere, 3u);
    EXPECT_EQ(filing.index().passedOverCount(BookTitle::Index::NotUtf8), 1u);
    EXPECT_EQ(booksIn(tree), 6u);
}

TEST(BookFiling, MembersCollectedInPartsAreTheOnesCollectedAtOnce)
{
    Catalogue tree;
    for (int i = 0; i < 300; ++i)
        InsertBook(tree, "Author " + std::to_string(i % 17), i % 3 ? "Series" : "", "Title",
            memberPath("/lib/a" + std::to_string(i % 5) + ".zip", std::to_string(i) + ".fb2"));
    BookFiling filing(tree);
    // A book of a file needs nothing collected.
    EXPECT_TRUE(filing.prepare(BookTitle {"Author", "", "File"}, 1));
    std::size_t parts = 1;
    while (!filing.prepare(record("Record"), 7))
        ++parts;
    EXPECT_GT(parts, 10u);
    EXPECT_TRUE(filing.prepare(record("Record"), 1));
    for (int i = 0; i < 300; ++i)
        EXPECT_FALSE(filing.file(record("Again"), memberPath("/lib/a" + std::to_string(i % 5) + ".zip",
                                                          std::to_string(i) + ".fb2")))
            << i;
    EXPECT_TRUE(filing.file(record("New"), memberPath("/lib/a0.zip", "300.fb2")));
    EXPECT_EQ(filing.index().alreadyThere, 300u);
}

TEST(BookFiling, ACatalogueChangedDuringTheCollectionIsWalkedAfresh)
{
    Catalogue tree;
    for (int i = 0; i < 50; ++i)
        InsertBook(tree, "Author " + std::to_string(i), "", "Title", memberPath("/lib/a.zip", std::to_string(i)));
    BookFiling filing(tree);
    EXPECT_FALSE(filing.prepare(record("Record"), 10));
    // Before the walk's place: it would never come back to it.
    InsertBook(tree, "Author 0", "", "Late", memberPath("/lib/late.zip", "1.fb2"));
    tree.removeNode(tree.topLevel(1));
    while (!filing.prepare(record("Record"), 10)) {
    }
    EXPECT_FALSE(filing.file(record("Again"), memberPath("/lib/late.zip", "1.fb2")));
    EXPECT_TRUE(filing.file(record("Removed"), memberPath("/lib/a.zip", "1")));
    EXPECT_FALSE(filing.file(record("Kept"), memberPath("/lib/a.zip", "2")));
}

} // namespace
