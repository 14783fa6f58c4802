// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchCommands.h"
#include "Measure.h"
#include "MemoryReport.h"

#include "catalogue/Catalogue.h"
#include "catalogue/InsertBook.h"

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vellora::bench {

namespace {

// Made-up names in code page 1251 capitals and small letters, as a real catalogue holds them.
std::string word(std::mt19937_64& random, int minLength, int maxLength)
{
    std::uniform_int_distribution<int> length(minLength, maxLength);
    std::uniform_int_distribution<int> letter(0, 31);
    std::string text(1, static_cast<char>(0xC0 + letter(random)));
    for (int i = length(random); i > 1; --i)
        text += static_cast<char>(0xE0 + letter(random));
    return text;
}

struct BookSpec
{
    std::string author, series, title, path;
};

std::vector<BookSpec> makeBooks(std::size_t books, std::size_t authors, bool withSeries, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<std::string> authorNames;
    for (std::size_t i = 0; i < authors; ++i)
        authorNames.push_back(word(random, 4, 10) + " " + word(random, 1, 1) + "." + word(random, 1, 1) + ".");
    std::uniform_int_distribution<std::size_t> pickAuthor(0, authors - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::vector<BookSpec> result;
    result.reserve(books);
    for (std::size_t i = 0; i < books; ++i) {
        BookSpec book;
        const std::size_t a = pickAuthor(random);
        book.author = authorNames[a];
        if (withSeries && percent(random) < 30)
            book.series = word(random, 5, 9) + " " + std::to_string(a % 7);
        book.title = word(random, 3, 9) + " " + word(random, 3, 9) + " " + std::to_string(i);
        book.path = "/home/reader/library/" + book.author.substr(0, 1) + "/" + std::to_string(a) + "/"
            + std::to_string(i) + ".txt";
        result.push_back(std::move(book));
    }
    return result;
}

double insertAll(const std::vector<BookSpec>& books, std::unique_ptr<Catalogue>& keep)
{
    auto tree = std::make_unique<Catalogue>();
    const double seconds = secondsOf([&] {
        for (const BookSpec& b : books)
            InsertBook(*tree, b.author, b.series, b.title, b.path);
    });
    keep = std::move(tree);
    return seconds;
}

} // namespace

int runInsertBench()
{
    constexpr int kRuns = 3;
    {
        const auto books = makeBooks(1'000'000, 50'000, true, 1);
        std::vector<double> times;
        std::size_t nodes = 0;
        for (int run = 0; run < kRuns; ++run) {
            std::unique_ptr<Catalogue> tree;
            times.push_back(insertAll(books, tree));
            nodes = tree->nodeCount();
        }
        printSpread("InsertBook: 1,000,000 books over 50,000 authors (goal < 0.5 s)", spreadOf(times));
        std::printf("  (%zu nodes in the tree)\n", nodes);
    }
    {
        const auto books = makeBooks(100'000, 1, false, 2);
        std::vector<double> times;
        for (int run = 0; run < kRuns; ++run) {
            std::unique_ptr<Catalogue> tree;
            times.push_back(insertAll(books, tree));
        }
        printSpread("InsertBook: 100,000 books, no series, one author", spreadOf(times));
    }
    return 0;
}

int runInsertGrowthBench()
{
    // The same shape at both sizes, twenty books an author, three in ten of them in a series, so that only the
    // size differs. Each size is built three times in this process and the median taken: from the second run on,
    // the pool hands out the blocks the run before released, as in a program that has been running a while.
    constexpr int kRuns = 3;
    struct Size
    {
        std::size_t books;
        double nanosecondsPerBook = 0;
    };
    Size sizes[] = {{100'000}, {5'000'000}};
    for (Size& size : sizes) {
        const auto books = makeBooks(size.books, size.books / 20, true, 4);
        std::vector<double> times;
        for (int run = 0; run < kRuns; ++run) {
            std::unique_ptr<Catalogue> tree;
            times.push_back(insertAll(books, tree));
        }
        const Spread spread = spreadOf(times);
        size.nanosecondsPerBook = spread.median * 1e9 / static_cast<double>(size.books);
        const std::string what = "InsertBook: " + std::to_string(size.books) + " books over "
            + std::to_string(size.books / 20) + " authors";
        printSpread(what, spread);
        std::printf("  (%.0f ns a book)\n", size.nanosecondsPerBook);
    }
    std::printf("  ratio %-52s %8.2f  (goal <= 1.1)\n", "InsertBook a book, at 5,000,000 / at 100,000",
        sizes[1].nanosecondsPerBook / sizes[0].nanosecondsPerBook);
    return 0;
}

int runTreeMemoryBench()
{
    // Resident size of a tree of 1,000,000 nodes made by insertion, every book with its path. The input is
    // made before the first reading, so the difference is the tree's alone.
    std::vector<BookSpec> books = makeBooks(1'000'000, 172'000, true, 3);
    std::size_t bookCount = 0;
    auto tree = std::make_unique<Catalogue>();
    const double before = residentMiB();
    for (std::size_t i = 0; tree->nodeCount() < 1'000'000; ++i) {
        const BookSpec& b = books[i];
        InsertBook(*tree, b.author, b.series, b.title, b.path);
        ++bookCount;
    }
    const double after = residentMiB();
    std::printf("%-58s %8.1f MiB  (%zu nodes, %zu of them books with paths; goal < 100 MiB)\n",
        "Resident size of a tree built by InsertBook", after - before, tree->nodeCount(), bookCount);
    printMemoryUse(*tree, after - before);
    return 0;
}

} // namespace vellora::bench
