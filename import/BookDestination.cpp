// SPDX-License-Identifier: GPL-3.0-or-later

#include "import/BookDestination.h"


namespace vellora {

// Files each recognised book, counting only those filed: a repeated record adds nothing.
void InsertIntoCatalogue::add(RecognisedBook&& book)
{
    if (m_filing.file(book.title, book.path))
        ++m_count;
}

} // namespace vellora
