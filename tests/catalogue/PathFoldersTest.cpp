// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/PathFolders.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueHistory.h"
#include "catalogue/Comparisons.h"
#include "catalogue/Sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace vellora;

namespace {

std::size_t foldersHeld()
{
    return pathFolders::usage().folders;
}

std::string bytes(const char* text, std::size_t size)
{
    return std::string(text, size);
}

std::vector<std::string> pathsOf(const Catalogue& tree)
{
    std::vector<std::string> paths;
    tree.forEachDepthFirst([&paths](const CatalogueNode& node, int) {
        paths.push_back(node.hasPath() ? "[" + node.path().str() + "]" : "-");
    });
    return paths;
}

struct CutCase
{
    std::string path;
    std::size_t folder;
};

// A path is cut after its last '/' or zero byte, whichever comes later: a member's folder is the archive's path and
// the member's own folders.
TEST(PathFolders, CutAPathAfterItsLastSlashOrZeroByte)
{
    const CutCase cases[] = {
        {"", 0},
        {"name.txt", 0},
        {"/", 1},
        {"/books/a.txt", 7},
        {"/books/dir/", 11},
        {bytes("/books/lib.zip\0a.fb2", 20), 15},
        {bytes("/books/lib.zip\0dir/a.fb2", 24), 19},
        {bytes("/a\0b\0c", 6), 5},
        {"\\windows\\style.txt", 0},
    };
    for (const CutCase& c : cases) {
        EXPECT_EQ(pathFolders::folderLength(c.path), c.folder) << c.path;
        const std::string folder = c.path.substr(0, c.folder);
        EXPECT_TRUE(pathFolders::isCut(folder, c.path.substr(c.folder))) << c.path;
    }
    EXPECT_FALSE(pathFolders::isCut("/books", "a.txt"));
    EXPECT_FALSE(pathFolders::isCut("/books/", "dir/a.txt"));
    EXPECT_FALSE(pathFolders::isCut("", bytes("a\0b", 3)));
}

TEST(PathFolders, BooksOfOneFolderShareItAndTheLastToGoTakesItAlong)
{
    const std::size_t before = foldersHeld();
    const std::string member = bytes("/books/lib.zip\0dir/b.fb2", 24);
    {
        Catalogue tree;
        CatalogueNode* author = tree.appendNode(nullptr, "Author");
        std::vector<CatalogueNode*> books;
        for (int i = 0; i < 100; ++i)
            books.push_back(
                tree.appendBook(author, "Book " + std::to_string(i), "/library/Author/" + std::to_string(i)));
        CatalogueNode* inArchive = tree.appendBook(author, "In an archive", member);
        EXPECT_EQ(foldersHeld(), before + 2);
        for (std::size_t i = 0; i < books.size(); ++i) {
            const NodePath path = books[i]->path();
            EXPECT_EQ(path.folder(), "/library/Author/");
            EXPECT_EQ(path.name(), std::to_string(i));
            EXPECT_EQ(path.folderId(), books[0]->path().folderId());
        }
        // A folder too long for a block of the pool of its own is shared all the same.
        const std::string deep = "/" + std::string(3000, 'd') + "/";
        CatalogueNode* first = tree.appendBook(author, "Deep", deep + "one");
        CatalogueNode* second = tree.appendBook(author, "Deeper", deep + "two");
        EXPECT_EQ(first->path().folderId(), second->path().folderId());
        EXPECT_EQ(second->path().str(), deep + "two");
        EXPECT_EQ(foldersHeld(), before + 3);
        tree.removeNode(first);
        tree.removeNode(second);
        EXPECT_EQ(foldersHeld(), before + 2);
        EXPECT_EQ(inArchive->path().folder(), bytes("/books/lib.zip\0dir/", 19));
        EXPECT_EQ(inArchive->path().str(), member);
        EXPECT_TRUE(inArchive->path() == member);

        // Edited one by one, the books leave the folder; it stays while a single one is in it.
        for (std::size_t i = 0; i + 1 < books.size(); ++i)
            tree.setPath(books[i], "/elsewhere/" + std::to_string(i));
        EXPECT_EQ(foldersHeld(), before + 3);
        EXPECT_EQ(books.back()->path().str(), "/library/Author/99");
        tree.setText(books.back(), "A text long enough for a block of its own, the path kept");
        EXPECT_EQ(books.back()->path().str(), "/library/Author/99");
        tree.removeNode(books.back());
        EXPECT_EQ(foldersHeld(), before + 2);
        EXPECT_EQ(books[5]->path().str(), "/elsewhere/5");
        tree.removeNode(inArchive);
        EXPECT_EQ(foldersHeld(), before + 1);
    }
    EXPECT_EQ(foldersHeld(), before);
}

// A path set again, moved to another node or taken back by an undo is the same bytes, its folder still shared.
TEST(PathFolders, PathsSetMovedAndTakenBackKeepTheirBytesAndTheirFolders)
{
    const std::size_t before = foldersHeld();
    {
        Catalogue tree;
        CatalogueNode* author = tree.appendNode(nullptr, "Author");
        CatalogueNode* a = tree.appendBook(author, "A", "/books/a.txt");
        CatalogueNode* b = tree.appendBook(author, "B", "/books/b.txt");
        CatalogueNode* c = tree.appendNode(author, "C");
        CatalogueHistory history(tree);
        const std::vector<std::string> start = pathsOf(tree);

        {
            CatalogueHistory::Change change(history);
            tree.setPath(a, "/other/a.txt");
        }
        {
            CatalogueHistory::Change change(history);
            tree.movePath(b, c);
        }
        EXPECT_EQ(pathsOf(tree), (std::vector<std::string> {"-", "[/other/a.txt]", "-", "[/books/b.txt]"}));
        EXPECT_EQ(foldersHeld(), before + 2);
        {
            CatalogueHistory::Change change(history);
            tree.removeNode(author);
        }
        EXPECT_EQ(foldersHeld(), before + 2) << "the removed books are kept for the undo, their folders with them";
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(history.undo());
            ASSERT_TRUE(history.undo());
            ASSERT_TRUE(history.undo());
            EXPECT_EQ(pathsOf(tree), start);
            EXPECT_EQ(a->path().folderId(), b->path().folderId());
            EXPECT_EQ(foldersHeld(), before + 1);
            ASSERT_TRUE(history.redo());
            ASSERT_TRUE(history.redo());
            ASSERT_TRUE(history.redo());
            EXPECT_TRUE(tree.isEmpty());
        }
    }
    EXPECT_EQ(foldersHeld(), before);
}

// Thousands of folders, given back in a random order and taken again: each book keeps its own folder's bytes, and a
// folder taken again is found, never made twice, whatever was given back around it.
TEST(PathFolders, ManyFoldersGivenBackAndTakenAgainAreEachHeldOnce)
{
    const std::size_t before = foldersHeld();
    {
        Catalogue tree;
        constexpr int kFolders = 5000;
        std::vector<CatalogueNode*> authors;
        for (int f = 0; f < kFolders; ++f) {
            CatalogueNode* author = tree.appendNode(nullptr, "Author " + std::to_string(f));
            authors.push_back(author);
            for (int b = 0; b < 3; ++b)
                tree.appendBook(
                    author, "Book " + std::to_string(b), "/lib/" + std::to_string(f) + "/" + std::to_string(b));
        }
        EXPECT_EQ(foldersHeld(), before + kFolders);
        std::mt19937 random(7);
        std::vector<int> order(kFolders);
        for (int f = 0; f < kFolders; ++f)
            order[static_cast<std::size_t>(f)] = f;
        std::shuffle(order.begin(), order.end(), random);
        // Half the authors go, books and folders; then a book of every author left takes its folder again.
        std::vector<bool> gone(kFolders, false);
        for (int i = 0; i < kFolders / 2; ++i) {
            const int f = order[static_cast<std::size_t>(i)];
            tree.removeNode(authors[static_cast<std::size_t>(f)]);
            gone[static_cast<std::size_t>(f)] = true;
        }
        EXPECT_EQ(foldersHeld(), before + kFolders - kFolders / 2);
        for (int f = 0; f < kFolders; ++f) {
            if (gone[static_cast<std::size_t>(f)])
                continue;
            CatalogueNode* author = authors[static_cast<std::size_t>(f)];
            const std::string folder = "/lib/" + std::to_string(f) + "/";
            tree.appendBook(author, "Again", folder + "again");
            for (std::size_t b = 0; b < author->childCount(); ++b) {
                EXPECT_EQ(author->child(b)->path().folder(), folder);
                EXPECT_EQ(author->child(b)->path().folderId(), author->child(0)->path().folderId());
            }
        }
        EXPECT_EQ(foldersHeld(), before + kFolders - kFolders / 2);
        // The folders of the authors that went are made anew, once each.
        for (int i = 0; i < kFolders / 2; ++i) {
            const int f = order[static_cast<std::size_t>(i)];
            CatalogueNode* author = tree.appendNode(nullptr, "Back " + std::to_string(f));
            tree.appendBook(author, "One", "/lib/" + std::to_string(f) + "/one");
            tree.appendBook(author, "Two", "/lib/" + std::to_string(f) + "/two");
        }
        EXPECT_EQ(foldersHeld(), before + kFolders);
    }
    EXPECT_EQ(foldersHeld(), before);
}

// A load makes its folders without looking for them; the next look finds each, wherever numbers were given back
// and handed out again meanwhile.
TEST(PathFolders, FoldersALoadMadeAreFoundByTheNextLookUp)
{
    const std::size_t before = foldersHeld();
    {
        std::vector<PathFolder> loaded;
        for (int f = 0; f < 3000; ++f)
            loaded.push_back(PathFolder::adopted("/loaded/" + std::to_string(f) + "/"));
        const std::string longFolder = "/" + std::string(1000, 'x') + "/";
        const PathFolder longLoaded = PathFolder::adopted(longFolder);
        // Some go before they are ever listed, and their numbers go to new ones.
        for (int f = 0; f < 3000; f += 3)
            loaded[static_cast<std::size_t>(f)] = PathFolder::adopted("/again/" + std::to_string(f) + "/");
        EXPECT_EQ(foldersHeld(), before + 3001);
        EXPECT_EQ(PathFolder(longFolder).id(), longLoaded.id());
        for (int f = 0; f < 3000; ++f) {
            const std::string folder = (f % 3 ? "/loaded/" : "/again/") + std::to_string(f) + "/";
            const PathFolder found(folder);
            EXPECT_EQ(found.id(), loaded[static_cast<std::size_t>(f)].id()) << folder;
            EXPECT_EQ(found.bytes(), folder);
        }
        EXPECT_EQ(foldersHeld(), before + 3001);
        loaded.clear();
        EXPECT_EQ(foldersHeld(), before + 1);
        const PathFolder anew("/loaded/1/");
        EXPECT_EQ(foldersHeld(), before + 2);
    }
    EXPECT_EQ(foldersHeld(), before);
}

// The order of two paths is that of their bytes whole, wherever the folders end: a folder may be a prefix of the
// other's, or end inside the other's name.
TEST(PathFolders, PathsCompareAsTheirWholeBytes)
{
    const std::vector<std::string> paths = {"/a/", "/a/b", "/a/b/", "/a/b/c", "/a/bc", "/ab", "/ab/", "/a/\xff", "/",
        "", "b", bytes("/a\0b", 4), bytes("/a\0b/c", 6), "/a0/x", "/a/0"};
    Catalogue tree;
    CatalogueNode* author = tree.appendNode(nullptr, "Author");
    std::vector<CatalogueNode*> books;
    for (const std::string& path : paths)
        books.push_back(tree.appendBook(author, "Book", path));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        for (std::size_t j = 0; j < paths.size(); ++j) {
            const int whole = paths[i].compare(paths[j]);
            const int parts = books[i]->path().compare(books[j]->path());
            EXPECT_EQ(whole < 0, parts < 0) << paths[i] << " against " << paths[j];
            EXPECT_EQ(whole == 0, parts == 0) << paths[i] << " against " << paths[j];
        }
    }
    // A sort by file name of books in many folders is the byte order of their paths whole.
    SortTree(tree, CompareByFileName);
    std::vector<std::string> sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> got;
    for (std::size_t i = 0; i < author->childCount(); ++i)
        got.push_back(author->child(i)->path().str());
    EXPECT_EQ(got, sorted);
}

} // namespace
