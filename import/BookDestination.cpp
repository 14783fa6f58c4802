// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/BookDestination.h"

#include "catalogue/InsertBook.h"

namespace vellora {

void InsertIntoCatalogue::add(RecognisedBook&& book)
{
    InsertBook(m_tree, book.title.author, book.title.series, book.title.title, book.path);
    ++m_count;
}

} // namespace vellora
