// SPDX-License-Identifier: GPL-3.0-or-later

#include "recognition/BookFile.h"
#include "TempDirectory.h"
#include "Zip64Fixture.h"
#include "ZipFixture.h"
#include "formats/MemberPath.h"
#include "text/Cp1251.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vellora;
using vellora::test::fb2Document;
using vellora::test::TempDirectory;
using vellora::test::writeZip;
using vellora::test::ZipEntry;
using Kind = ZipEntry::Kind;

namespace {

// Writes books and archives into a temporary directory, runs recognition on them and compares the
// author, series, title and path of what it hands on. Recognition reports through a callback;
// booksOf gathers the calls into a vector, so a comparison checks the order and number of books as
// well as their texts. Expected values are written in UTF-8 and converted by filed(), because
// recognition gives code page 1251. A plain file or an EPUB is filed under its own path, while a
// book in an archive gets a path made by memberPath. The cases go from single files through whole,
// nested and damaged archives to long ones and a stop half way.
struct Filed
{
    std::string author;
    std::string series;
    std::string title;
    std::string path;
    bool operator==(const Filed&) const = default;
};

// Used by GoogleTest in failure messages. The fields are turned back into UTF-8, since code page
// 1251 bytes would be unreadable there.
std::ostream& operator<<(std::ostream& out, const Filed& book)
{
    return out << "{" << cp1251ToUtf8(book.author) << " | " << cp1251ToUtf8(book.series) << " | "
               << cp1251ToUtf8(book.title) << " | " << displayPath(book.path) << "}";
}

// The texts given in UTF-8, as recognition gives them in code page 1251.
Filed filed(std::string_view author, std::string_view series, std::string_view title, std::string path)
{
    // The path is passed on byte for byte; only the three texts are converted.
    return {utf8ToCp1251(author), utf8ToCp1251(series), utf8ToCp1251(title), std::move(path)};
}

std::vector<Filed> booksOf(const std::string& path, const RecognitionSettings& settings = {})
{
    std::vector<Filed> books;
    recogniseBooks(path, settings, [&books](BookTitle&& book, std::string&& at) {
        books.push_back({book.author, book.series, book.title, at});
    });
    return books;
}

// Filed as "Бунин Иван Алексеевич", the last name moved to the front, with the sequence number set
// before the title: "3 - Тёмные аллеи". Many tests below expect exactly these values.
const std::string Bunin = fb2Document("<author><first-name>Иван</first-name><middle-name>Алексеевич</middle-name>"
                                      "<last-name>Бунин</last-name></author><book-title>Тёмные аллеи</book-title>"
                                      "<sequence name=\"Рассказы\" number=\"3\"/>");

class BookFileTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so two tests can both use a name such as
    // "many.zip".
    TempDirectory m_dir;
};

TEST_F(BookFileTest, Fb2IsKnownByItsContentWhateverItsName)
{
    const std::string path = m_dir.write("book.txt", Bunin);
    EXPECT_EQ(booksOf(path), (std::vector {filed("Бунин Иван Алексеевич", "Рассказы", "3 - Тёмные аллеи", path)}));
}

TEST_F(BookFileTest, Fb2TextsAreMadeCodePage1251)
{
    const std::string path
        = m_dir.write("a.fb2", fb2Document("<author><last-name>Ψ Łódź</last-name></author><book-title>€ №</book-title>"));
    // A character without a place in code page 1251 becomes one question mark: of "Ψ Łódź" only
    // the space and the "d" survive. The euro and numero signs do have places, \x88 and \xB9.
    EXPECT_EQ(booksOf(path), (std::vector {Filed {"? ??d?", "", "\x88 \xB9", path}}));
}

TEST_F(BookFileTest, Fb2WithoutAReadableTitleInfoIsFiledByItsName)
{
    // The title-info is cut off by a wrong end tag, so the title "A" read before it is not used,
    // and the file name with its extension serves as the title.
    const std::string path = m_dir.write(
        "Broken Book.fb2", "<?xml version=\"1.0\"?>\n<FictionBook><description><title-info><book-title>A</b>");
    EXPECT_EQ(booksOf(path), (std::vector {filed("", "", "Broken Book.fb2", path)}));
}

TEST_F(BookFileTest, XmlThatIsNoFictionBookKeepsTheTextRules)
{
    // The root element only begins like FictionBook, so the file is read as plain text. Its two
    // adjacent first lines give the author and the title, and "Rovurod" after the blank line is
    // not used.
    const std::string path = m_dir.write("a.xml", "<?xml version=\"1.0\"?>\n<FictionBooks/>\n\nRovurod\n");
    EXPECT_EQ(booksOf(path), (std::vector {filed("<?xml version=\"1.0\"?>", "", "<FictionBooks/>", path)}));
}

TEST_F(BookFileTest, ArchiveFilesEachRegularMemberUnderArchiveAndMember)
{
    const std::string path = m_dir.pathOf("lib.zip");
    const std::string dosAuthor = "\x8f\xe3\xe8\xaa\xa8\xad"; // "Пушкин" in cp866
    // The directory member yields no book. In the text members a blank line follows the first
    // line, so that line is the title and the one after the gap the author.
    writeZip(path, {{"a/", "", Kind::Directory}, {"a/bunin.fb2", Bunin}, {"war.txt", "War and Peace\r\n\r\nRovurod\r\n"},
                       {"dos.txt", "Poems\r\n\r\n" + dosAuthor + "\r\n", Kind::Stored}});
    EXPECT_EQ(booksOf(path), (std::vector {filed("Бунин Иван Алексеевич", "Рассказы", "3 - Тёмные аллеи",
                                               memberPath(path, "a/bunin.fb2")),
                                 filed("Rovurod", "", "War and Peace", memberPath(path, "war.txt")),
                                 filed("Пушкин", "", "Poems", memberPath(path, "dos.txt"))}));
    // The members' text is read under the settings, as a file's is.
    RecognitionSettings windows;
    windows.titleEncoding = TitleEncoding::Windows;
    // Under the Windows setting the bytes are not decoded from cp866, so the author stays as it
    // was written. Index 2 is dos.txt, the third book.
    EXPECT_EQ(booksOf(path, windows)[2].author, dosAuthor);
}

TEST_F(BookFileTest, OneFb2PerArchive)
{
    // Even with a single member the book's path names the member, not just the archive.
    const std::string path = m_dir.pathOf("bunin.fb2.zip");
    writeZip(path, {{"bunin.fb2", Bunin}});
    EXPECT_EQ(booksOf(path),
        (std::vector {filed("Бунин Иван Алексеевич", "Рассказы", "3 - Тёмные аллеи", memberPath(path, "bunin.fb2"))}));
}

TEST_F(BookFileTest, Zip64ArchiveFilesItsBooks)
{
    const std::string path = m_dir.pathOf("64.zip");
    // Only the container format differs from the test above, so the same book must come out.
    vellora::test::writeZip64(path, {{"bunin.fb2", Bunin}});
    EXPECT_EQ(booksOf(path), (std::vector<Filed> {filed("Бунин Иван Алексеевич", "Рассказы", "3 - Тёмные аллеи",
                                 memberPath(path, "bunin.fb2"))}));
}

TEST_F(BookFileTest, NestedArchiveIsReadAsTheTextItIs)
{
    const std::string inner = m_dir.pathOf("inner.zip");
    writeZip(inner, {{"bunin.fb2", Bunin}});
    const std::string path = m_dir.pathOf("outer.zip");
    // The inner archive must give one book under its own member path, and the book inside it must
    // not be found.
    writeZip(path, {{"inner.zip", test::readFile(inner), Kind::Stored}});
    const std::vector<Filed> books = booksOf(path);
    // Fatal, since the lines below index the first book.
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books[0].path, memberPath(path, "inner.zip"));
    EXPECT_NE(books[0].title, utf8ToCp1251("3 - Тёмные аллеи"));
    // As the bytes read when a file is taken as one book.
    const BookTitle asText = recogniseBook(m_dir.write("inner-as-text", test::readFile(inner)), {});
    // The expected texts are not spelt out, because they depend on the zip's bytes. The same bytes
    // are read as a single file instead, under a name without an extension, and both ways must
    // agree.
    EXPECT_EQ(books[0].author, asText.author);
    EXPECT_EQ(books[0].series, asText.series);
    EXPECT_EQ(books[0].title, asText.title);
}

TEST_F(BookFileTest, UnreadableMembersAreDeadEntriesWithArchiveAndMember)
{
    const std::string path = m_dir.pathOf("mixed.zip");
    // An encrypted member becomes an entry with the author "Dead" and the full path as its title,
    // and the member after it is still read.
    writeZip(path, {{"secret.txt", "Hidden\n\nAuthor\n", Kind::Encrypted}, {"open.txt", "Open\n\nAuthor\n"}});
    EXPECT_EQ(booksOf(path), (std::vector {filed("Dead", "", path + "/secret.txt", memberPath(path, "secret.txt")),
                                 filed("Author", "", "Open", memberPath(path, "open.txt"))}));
}

TEST_F(BookFileTest, DamagedArchiveIsOneDeadEntry)
{
    const std::string whole = m_dir.pathOf("whole.zip");
    writeZip(whole, {{"a.txt", "Title\n\nAuthor\n"}});
    const std::string bytes = test::readFile(whole);
    // The cut falls in the record at the end of the file from which a zip's directory is found, so
    // no member can be listed.
    const std::string path = m_dir.write("cut.zip", bytes.substr(0, bytes.size() - 8));
    EXPECT_EQ(booksOf(path), (std::vector {filed("Dead", "", path, path)}));
    // Under the Smart order a head that holds no text is filed by the file's name.
    RecognitionSettings smart;
    smart.titleOrder = TitleOrder::Smart;
    // The title is then the file name without its extension, "cut" for cut.zip, and not the full
    // path as above.
    EXPECT_EQ(booksOf(path, smart), (std::vector {filed("Unknown", "", "cut", path)}));
}

TEST_F(BookFileTest, ArchiveWithoutBooksIsOneEmptyEntry)
{
    const std::string path = m_dir.pathOf("dirs.zip");
    // Directories yield no books, yet the archive must not vanish from the results: it is filed
    // once, as "Empty".
    writeZip(path, {{"a/", "", Kind::Directory}, {"a/b/", "", Kind::Directory}});
    EXPECT_EQ(booksOf(path), (std::vector {filed("Empty", "", path, path)}));
}

TEST_F(BookFileTest, BombCostsOnlyItsBound)
{
    const std::string path = m_dir.pathOf("bomb.zip");
    // Each member unpacks to at least 64 << 20 = 67108864 bytes but packs very small. The first
    // has its title ahead of the huge body. The second is nothing but newlines, so it is still
    // handed on, with empty author and title.
    writeZip(path, {{"bomb.fb2", fb2Document("<book-title>Bomb</book-title>", "<body>" + std::string(64 << 20, ' '))},
                       {"zeros.txt", std::string(64 << 20, '\n')}});
    EXPECT_EQ(booksOf(path), (std::vector {filed("", "", "Bomb", memberPath(path, "bomb.fb2")),
                                 filed("", "", "", memberPath(path, "zeros.txt"))}));
}

TEST_F(BookFileTest, Cp866MemberNamesKeepTheirBytesAndShowDecoded)
{
    const std::string path = m_dir.pathOf("old.zip");
    const std::string name = "\x8a\xa0\xaf\xa8\xe2\xa0\xab.txt"; // "Капитал.txt" in cp866
    // The cp866 name is decoded for the title only; the path keeps the raw bytes, with which the
    // member can be found again. The empty member is filed as "Empty", and a name with "../" in it
    // is kept whole.
    writeZip(path, {{name, "", Kind::Cp866Name}, {"../../etc/evil", "Evil\n\nAuthor\n"}});
    EXPECT_EQ(booksOf(path), (std::vector {filed("Empty", "", path + "/Капитал.txt", memberPath(path, name)),
                                 filed("Author", "", "Evil", memberPath(path, "../../etc/evil"))}));
}

// Builds the container.xml by which an EPUB names its package document. The path goes in
// unescaped, so it must hold no quote or ampersand.
std::string container(std::string_view packagePath)
{
    return "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
           "<rootfiles><rootfile full-path=\""
        + std::string(packagePath) + "\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
}

TEST_F(BookFileTest, EpubIsOneBookFiledByItsPackageDocument)
{
    const std::string path = m_dir.pathOf("book.epub");
    // mimetype need not come first.
    writeZip(path, {{"OEBPS/content.opf",
                        "<package xmlns=\"http://www.idpf.org/2007/opf\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                        "xmlns:opf=\"http://www.idpf.org/2007/opf\"><metadata><dc:title>Дюна</dc:title>"
                        "<dc:creator opf:file-as=\"Херберт, Фрэнк\">Фрэнк Херберт</dc:creator>"
                        "<meta name=\"calibre:series\" content=\"Хроники\"/>"
                        "<meta name=\"calibre:series_index\" content=\"1.0\"/></metadata></package>"},
                       {"META-INF/container.xml", container("OEBPS/content.opf")},
                       {"mimetype", "application/epub+zip", Kind::Stored}});
    // The file-as form wins over the displayed name and loses its comma, and the series index
    // "1.0" is shortened to "1" before the title. The path is that of the EPUB itself, since the
    // archive is one book and not a set of members.
    EXPECT_EQ(booksOf(path), (std::vector {filed("Херберт Фрэнк", "Хроники", "1 - Дюна", path)}));
}

TEST_F(BookFileTest, EpubWithoutItsPackageDocumentIsFiledByItsName)
{
    const std::string path = m_dir.pathOf("Lost.epub");
    // The container points to a member that is not in the archive, so the file name serves as the
    // title, as it does for a broken FB2.
    writeZip(path, {{"META-INF/container.xml", container("missing.opf")}});
    EXPECT_EQ(booksOf(path), (std::vector {filed("", "", "Lost.epub", path)}));
}

} // namespace

namespace {

TEST_F(BookFileTest, ManyMembersComeInTheArchivesOrder)
{
    const std::string path = m_dir.pathOf("many.zip");
    std::vector<ZipEntry> entries;
    std::vector<Filed> expected;
    // FB2 and text members alternate, so two kinds of reading are mixed, and the numbers in the
    // texts show any book that comes out of turn. For 0 the member is book0.fb2 with "Author 0"
    // and "Title 0", for 1 it is text1.txt with "Writer 1" and "Text 1".
    for (int i = 0; i < 700; ++i) {
        const std::string n = std::to_string(i);
        if (i % 2 == 0) {
            entries.push_back({"book" + n + ".fb2",
                fb2Document("<author><last-name>Author " + n + "</last-name></author><book-title>Title " + n
                    + "</book-title>")});
            expected.push_back(filed("Author " + n, "", "Title " + n, memberPath(path, "book" + n + ".fb2")));
        } else {
            entries.push_back({"text" + n + ".txt", "Text " + n + "\r\n\r\nWriter " + n + "\r\n"});
            expected.push_back(filed("Writer " + n, "", "Text " + n, memberPath(path, "text" + n + ".txt")));
        }
    }
    writeZip(path, entries);
    EXPECT_EQ(booksOf(path), expected);
}

TEST_F(BookFileTest, AStopBetweenMembersKeepsTheBooksHandedOn)
{
    const std::string path = m_dir.pathOf("many.zip");
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 600; ++i) {
        // Appended to a named string: GCC 12 at -O3 warns of an overlap (-Wrestrict) in `"t" + std::to_string(i)`.
        std::string name = std::to_string(i);
        name.insert(name.begin(), 't');
        entries.push_back({name + ".txt", "Title\r\n\r\nAuthor\r\n"});
    }
    writeZip(path, entries);
    std::size_t handed = 0;
    // Counts how often recognition asks whether to stop: the first answer is 1 > 1, false, and the
    // second 2 > 1, true.
    int asked = 0;
    // The first batch is read; the stop asked before the second ends the reading.
    EXPECT_THROW(recogniseBooks(
                     path, {}, [&](BookTitle&&, std::string&&) { ++handed; }, PathType::Unknown,
                     [&] { return ++asked > 1; }),
        RecognitionStopped);
    // Only loose bounds are checked, so the test does not depend on the size of a batch. Some
    // books must have arrived before the exception, but not all 600.
    EXPECT_GT(handed, 0u);
    EXPECT_LT(handed, entries.size());
}

} // namespace
