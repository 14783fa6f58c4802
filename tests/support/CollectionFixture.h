// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ZipFixture.h"

#include <string>
#include <vector>

namespace vellora::test {

// A library dump in small: archives of FB2 books and the INPX index that lists them, as the big dumps lay them
// out (the archives and the index side by side in one folder).
struct CollectionBook
{
    std::string archive; // its file name in the folder
    std::string member;
    // The FB2 book's own fields, in UTF-8, and the same in the index.
    std::string authorLine; // the index's AUTHOR field
    std::string lastName, firstName;
    std::string series, serno;
    std::string title;
};

inline std::vector<CollectionBook> collectionBooks()
{
    return {
        {"fb2-000001-000002.zip", "1.fb2", "Бунин,Иван,Алексеевич:", "Бунин", "Иван", "", "", "Тёмные аллеи"},
        {"fb2-000001-000002.zip", "2.fb2", "Толстой,Лев,:Другой,Автор,:", "Толстой", "Лев", "Война и мир", "1",
            "Том первый"},
        {"fb2-000003-000004.zip", "3.fb2", "Гомер,,:", "Гомер", "", "", "0", "Одиссея"},
        // Only the newer index lists this one.
        {"fb2-000003-000004.zip", "4.fb2", "Чехов,Антон,Павлович:", "Чехов", "Антон", "", "", "Дама с собачкой"},
    };
}

inline std::string fb2Of(const CollectionBook& book)
{
    std::string info = "<author><first-name>" + book.firstName + "</first-name><last-name>" + book.lastName
        + "</last-name></author><book-title>" + book.title + "</book-title>";
    if (!book.series.empty())
        info += "<sequence name=\"" + book.series + "\" number=\"" + book.serno + "\"/>";
    return fb2Document(info);
}

// One .inp line in the default field order.
inline std::string inpLine(const CollectionBook& book, const std::string& del = "")
{
    const std::string stem = book.member.substr(0, book.member.rfind('.'));
    const std::vector<std::string> fields {book.authorLine, "prose_classic:", book.title, book.series, book.serno,
        stem, "2048", stem, del, "fb2", "2010-01-01", "ru", "", ""};
    std::string line;
    for (const std::string& field : fields)
        line += field + '\x04';
    return line + "\r\n";
}

// Writes the archives of every book, and at indexPath an index of the first `listed` books (each archive its own
// .inp) and of one deleted record.
inline void writeCollection(const std::string& folder, const std::string& indexPath, std::size_t listed)
{
    const std::vector<CollectionBook> books = collectionBooks();
    std::vector<ZipEntry> first, second;
    for (const CollectionBook& book : books)
        (book.archive == books.front().archive ? first : second).push_back({book.member, fb2Of(book)});
    writeZip(folder + "/" + books.front().archive, first);
    writeZip(folder + "/" + books.back().archive, second);
    std::string firstInp, secondInp;
    for (std::size_t i = 0; i < listed; ++i)
        (books[i].archive == books.front().archive ? firstInp : secondInp) += inpLine(books[i]);
    CollectionBook deleted = books.front();
    deleted.member = "9.fb2";
    firstInp += inpLine(deleted, "1");
    writeZip(indexPath,
        {{"collection.info", "\xEF\xBB\xBF" "Library\r\nlibrary\r\n65536\r\nA dump of a library\r\n"},
            {"version.info", "20240101\r\n"}, {"fb2-000001-000002.inp", firstInp},
            {"fb2-000003-000004.inp", secondInp}});
}

} // namespace vellora::test
