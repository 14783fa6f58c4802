// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/AddBookFile.h"

#include "catalogue/InsertBook.h"
#include "recognition/BookFile.h"

namespace vellora {

namespace {

FoundBooks insertingInto(Catalogue& tree)
{
    return [&tree](BookTitle&& book, std::string&& path) {
        InsertBook(tree, book.author, book.series, book.title, path);
    };
}

} // namespace

void AddBookFile(Catalogue& tree, const std::string& path, const RecognitionSettings& settings, PathType type,
    const RecognitionStop& stop)
{
    recogniseBooks(path, settings, insertingInto(tree), type, stop);
}

void AddBookFile(Catalogue& tree, const std::string& path, BookHead& head, const RecognitionSettings& settings,
    const RecognitionStop& stop)
{
    recogniseBooks(path, head, settings, insertingInto(tree), stop);
}

} // namespace vellora
