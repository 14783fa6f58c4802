#include "recognition/AddBookFile.h"

#include "catalogue/InsertBook.h"
#include "recognition/BookRecognition.h"

namespace vellora {

void AddBookFile(Catalogue& tree, const std::string& path, const RecognitionSettings& settings, PathType type)
{
    BookTitle book = recogniseBook(path, settings, nullptr, type);
    InsertBook(tree, std::move(book.author), std::move(book.series), std::move(book.title), path);
}

void AddBookFile(Catalogue& tree, const std::string& path, BookHead& head, const RecognitionSettings& settings)
{
    BookTitle book = recogniseBook(path, head, settings);
    InsertBook(tree, std::move(book.author), std::move(book.series), std::move(book.title), path);
}

} // namespace vellora
