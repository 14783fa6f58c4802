// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "import/BookFiling.h"
#include "recognition/BookTitle.h"

#include <cstddef>
#include <string>

namespace vellora {

class Catalogue;

// A book as recognition left it, on its way into a catalogue: what InsertBook needs, nothing else.
struct RecognisedBook
{
    BookTitle title;
    std::string path;
};

// Where an import hands its books: one call per file, in the import's order, on the importing thread. An
// exception thrown here ends the import and reaches its caller.
class BookDestination
{
public:
    virtual ~BookDestination() = default;
    virtual void add(RecognisedBook&& book) = 0;
};

// Files each book in tree as it comes, with one InsertBook, on the importing thread (a record of a collection
// index only when its member is new, see BookFiling): tree is that thread's for as long as the import runs (see
// Catalogue). The command line imports this way.
class InsertIntoCatalogue : public BookDestination
{
public:
    explicit InsertIntoCatalogue(Catalogue& tree)
        : m_filing(tree)
    {
    }
    void add(RecognisedBook&& book) override;
    // The books filed so far.
    std::size_t count() const { return m_count; }
    // What the records of collection indexes came to.
    const IndexFilingCounts& index() const { return m_filing.index(); }

private:
    BookFiling m_filing;
    std::size_t m_count = 0;
};

} // namespace vellora
