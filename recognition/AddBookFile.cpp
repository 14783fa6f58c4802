// SPDX-License-Identifier: GPL-3.0-or-later

#include "recognition/AddBookFile.h"

#include "catalogue/InsertBook.h"

namespace vellora {

void AddBookFile(Catalogue& tree, const std::string& path, const RecognitionSettings& settings, PathType type,
    const RecognitionStop& stop)
{
    // Recognition finishes before the catalogue is touched, so an exception from it, such as
    // RecognitionStopped, leaves tree unchanged.
    BookTitle book = recogniseBook(path, settings, nullptr, type, stop);
    InsertBook(tree, std::move(book.author), std::move(book.series), std::move(book.title), path);
}

void AddBookFile(Catalogue& tree, const std::string& path, BookHead& head, const RecognitionSettings& settings,
    const RecognitionStop& stop)
{
    BookTitle book = recogniseBook(path, head, settings, nullptr, stop);
    // The three texts are given up to the call through std::move, so book must not be read after
    // it.
    InsertBook(tree, std::move(book.author), std::move(book.series), std::move(book.title), path);
}

} // namespace vellora
