// SPDX-License-Identifier: GPL-3.0-or-later

// Recognition of arbitrary file bytes under arbitrary settings: it never fails, files exactly one book (or, for
// an archive, one or more, each under the file's path or one of its members), and keeps every text within the
// bound on a line, however the file is made.
#include "FuzzFiles.h"
#include "TextScanner.h"
#include "catalogue/Catalogue.h"
#include "formats/ZipArchive.h"
#include "import/AddBookFile.h"
#include "recognition/BookRecognition.h"

#include <cstdlib>
#include <cstring>

using namespace vellora;

namespace {

// The first two bytes choose the settings and how the path is known; the rest is the file.
RecognitionSettings settingsFrom(std::uint8_t a, std::uint8_t b)
{
    RecognitionSettings s;
    s.titleOrder = static_cast<TitleOrder>(a % 3);
    // A bit of its own for the Smart order too, which reads a file as the automatic one does and more.
    if (s.titleOrder == TitleOrder::Automatic && (b & 8))
        s.titleOrder = TitleOrder::Smart;
    s.htmlDetection = static_cast<HtmlDetection>((a / 3) % 4);
    // A bit of its own for the guessed code page, so that the seeds keep the settings they were found under.
    s.titleEncoding = (b & 4) ? TitleEncoding::Auto : static_cast<TitleEncoding>((a / 12) % 3);
    s.htmlAlwaysWindows = (b & 1) != 0;
    return s;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "recognition: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::MemoryFile file;
    if (size < 2)
        return 0;
    const RecognitionSettings settings = settingsFrom(data[0], data[1]);
    const PathType type = (data[1] & 2) ? PathType::RegularFile : PathType::Unknown;
    file.assign(data + 2, size - 2);

    const BookTitle book = recogniseBook(file.path(), settings, nullptr, type);
    check(book.author.size() <= MaxLineBytes, "author over the line bound");
    check(book.series.size() <= MaxLineBytes, "series over the line bound");
    // Two lines and " - ", or a volume number taken from the series line in front of the title.
    check(book.title.size() <= 2 * MaxLineBytes + 3, "title over the bound of two lines");
    if (size == 2)
        check(book.author == "Empty", "an empty file is not Empty");

    Catalogue tree;
    AddBookFile(tree, file.path(), settings, type);
    const bool archive = hasZipSignature(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
    const std::string memberPrefix = file.path() + '\0';
    std::size_t books = 0;
    std::size_t nodes = 0;
    tree.forEachDepthFirst([&](const CatalogueNode& node, int level) {
        ++nodes;
        if (node.hasPath()) {
            ++books;
            check(node.path() == file.path() || (archive && node.path().str().starts_with(memberPrefix)),
                "the book does not carry its path");
            check(!node.hasChildren() || archive, "the book is not a leaf");
            check(level >= 1, "the book is not under its author");
        }
    });
    if (archive) {
        check(books >= 1, "an archive filed no book");
    } else {
        check(books == 1, "not exactly one book filed");
        check(tree.topLevelCount() == 1 && nodes <= 3, "more than one author, group and title");
    }
    return 0;
}
