// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/AddBookFile.h"

#include "import/BookFiling.h"
#include "recognition/BookFile.h"

#include <memory>

namespace vellora {

namespace {

// Turns the tree into the callback that recognition hands each book and its path to, so both
// overloads below file books the same way.
FoundBooks insertingInto(Catalogue& tree)
{
    // Owned by the callback and shared by its copies, so one filing outlives this function and
    // serves every book of the call.
    auto filing = std::make_shared<BookFiling>(tree);
    return [filing](BookTitle&& book, std::string&& path) { filing->file(book, path); };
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
