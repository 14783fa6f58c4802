// SPDX-License-Identifier: GPL-3.0-or-later

#include "recognition/BookRecognition.h"

#include "recognition/BookFile.h"
#include "recognition/BookHead.h"
#include "recognition/CodePageGuess.h"

#include "BookContent.h"

#include "Characters.h"
#include "SmartHead.h"
#include "TextModeReader.h"
#include "TextScanner.h"
#include "VolumeNumber.h"
#include "formats/ZipArchive.h"
#include "text/CodePage.h"
#include "text/Cp1251.h"

#include <optional>
#include <string_view>

namespace vellora {

namespace {

using namespace characters;

struct DotSplit
{
    std::string head;
    std::string rest;
};

// Only the first full stop counts, and only when a space follows it: "A.S. Name" and "Name.\tTitle" stay whole.
std::optional<DotSplit> dotSplit(const std::string& line)
{
    const std::size_t stop = line.find(FullStop);
    if (stop == std::string::npos || stop + 1 >= line.size() || line[stop + 1] != ' ')
        return std::nullopt;
    std::size_t restStart = stop + 1;
    // Tabs are not passed over here: they stay at the front of the rest.
    while (restStart < line.size() && line[restStart] == ' ')
        ++restStart;
    return DotSplit {line.substr(0, stop), line.substr(restStart)};
}

char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool followedBy(TextModeReader& reader, std::string_view expected)
{
    char block[8];
    const std::size_t count = reader.readBlock(block, expected.size());
    if (count != expected.size())
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (asciiUpper(block[i]) != expected[i])
            return false;
    }
    return true;
}

bool detectHtml(TextModeReader& reader, int first, HtmlDetection detection)
{
    if (first != TagOpen)
        return false;
    switch (detection) {
    case HtmlDetection::Off:
        return false;
    case HtmlDetection::AnyTag:
        return true;
    case HtmlDetection::HtmlPrefix:
        return followedBy(reader, "HTML");
    case HtmlDetection::HtmlTag:
        return followedBy(reader, "HTML>");
    }
    return false;
}

bool endsBlock(int c)
{
    return c == LineEnd || c == TextModeReader::EndOfFile;
}

void stripQuotes(std::string& text)
{
    if (text.size() > 2 && text.front() == DoubleQuote && text.back() == DoubleQuote) {
        text.pop_back();
        text.erase(0, 1);
    }
}

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// Takes count bytes that the caller knows are there.
void pass(TextModeReader& reader, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        reader.next();
}

// The texts were read as raw bytes; now they are converted from the code page of the head or, when the head told
// nothing (all ASCII in its first buffer), from the one the texts themselves show. Every test that recognition
// made on them (blanks, full stops, spaces, quotes, digits) comes out the same on the converted texts: every
// conversion keeps ASCII as it is and makes nothing ASCII but "?".
void convertGuessed(BookTitle& book, std::optional<CodePage> page)
{
    if (!page)
        page = guessCodePage(book.author + '\n' + book.series + '\n' + book.title, false);
    if (!page)
        return;
    for (std::string* text : {&book.author, &book.series, &book.title})
        convertToCp1251(*text, *page);
}

// Splits a line of the head into an author and a title: by the plain dot split, or, under TitleOrder::Smart, by
// the one that keeps initials in the name, and by a dash. The characters are judged in the code page of the line
// as read: 1251 once converted by the table, else the page guessed for the head or, when the head's first buffer
// told none, for the line itself; the parts are cut from the bytes as they stand.
class HeadSplitter
{
public:
    HeadSplitter(bool smart, std::optional<CodePage> page)
        : m_smart(smart)
        , m_page(page)
    {
    }

    std::optional<DotSplit> dot(const std::string& line) const
    {
        if (!m_smart)
            return dotSplit(line);
        return cut(line, initialsDotSplit(line, pageOf(line)));
    }

    // Nothing unless smart.
    std::optional<DotSplit> dash(const std::string& line) const
    {
        if (!m_smart)
            return std::nullopt;
        return cut(line, dashSplit(line, pageOf(line)));
    }

private:
    CodePage pageOf(const std::string& line) const
    {
        return m_page ? *m_page : guessCodePage(line, false).value_or(CodePage::Cp1251);
    }

    static std::optional<DotSplit> cut(const std::string& line, std::optional<HeadSplit> split)
    {
        if (!split)
            return std::nullopt;
        return DotSplit {line.substr(0, split->headEnd), line.substr(split->restStart)};
    }

    bool m_smart;
    std::optional<CodePage> m_page;
};

class Recognition
{
public:
    Recognition(TextModeReader& reader, bool htmlMode, const RecognitionSettings& settings)
        : m_reader(reader)
        , m_htmlMode(htmlMode)
        , m_table(conversionTableFor(htmlMode, settings))
    {
    }

    std::string nextLine() { return lineFrom(SkipBlanks(m_reader, m_htmlMode)); }
    std::string lineFrom(int first) { return ReadTextLine(m_reader, first, m_htmlMode, m_table); }
    int nextOnLine() { return SkipLineBlanks(m_reader, m_htmlMode); }

private:
    TextModeReader& m_reader;
    bool m_htmlMode;
    const ConversionTable& m_table;
};

// Whether the block is the title line alone.
bool readTitleBlock(Recognition& scan, BookTitle& book)
{
    // Only the very next line can continue the block: a blank one, or the end of the file, closes it.
    const int second = scan.nextOnLine();
    if (endsBlock(second))
        return true;
    book.series = std::move(book.title);
    book.title = scan.lineFrom(second);

    const int third = scan.nextOnLine();
    if (endsBlock(third)) {
        const std::size_t lastSpace = book.series.rfind(' ');
        const std::size_t wordStart = lastSpace == std::string::npos ? 0 : lastSpace + 1;
        const std::string_view word = std::string_view(book.series).substr(wordStart);
        if (IsVolumeNumber(word)) {
            book.title = std::string(word) + " - " + book.title;
            book.series.resize(lastSpace == std::string::npos ? 0 : lastSpace);
        }
        return false;
    }
    // A third line completes the block; no fourth line is looked at.
    book.title += " - ";
    book.title += scan.lineFrom(third);
    return false;
}

} // namespace

BookTitle specialEntry(const char* author, std::string_view shownPath)
{
    // Paths come from the file system in UTF-8; node texts are in 1251.
    return BookTitle {author, {}, utf8ToCp1251(shownPath)};
}

// The reader is open on the book at path, or closed when it could not be opened.
BookTitle recogniseHead(
    TextModeReader& reader, const std::string& path, const RecognitionSettings& settings, std::size_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    if (!reader.isOpen())
        return specialEntry("Dead", path);
    // An FB2 book is known by its content, whatever its name and the settings.
    if (std::optional<BookTitle> fb2 = recogniseFb2(reader, path)) {
        if (bytesRead)
            *bytesRead = static_cast<std::size_t>(reader.bytesRead());
        reader.close();
        return std::move(*fb2);
    }

    const bool guessing = settings.titleEncoding == TitleEncoding::Auto;
    int first = reader.next();
    // When the code page is guessed, a UTF-8 byte order mark is no part of the text: the layout, the HTML test
    // and an empty file are all judged by what follows it.
    const bool byteOrderMark = guessing && first == 0xEF && reader.firstBuffer().starts_with(Utf8ByteOrderMark);
    if (byteOrderMark) {
        pass(reader, Utf8ByteOrderMark.size() - 1);
        first = reader.next();
    }
    if (first == TextModeReader::EndOfFile) {
        if (bytesRead)
            *bytesRead = static_cast<std::size_t>(reader.bytesRead());
        return specialEntry("Empty", path);
    }

    const bool smart = settings.titleOrder == TitleOrder::Smart;
    // Bytes that no text holds make a head nothing can be read from; the file's name usually says what it is.
    if (smart && holdsNoText(reader.firstBuffer())) {
        if (bytesRead)
            *bytesRead = static_cast<std::size_t>(reader.bytesRead());
        reader.close();
        return titleFromFileName(path);
    }

    const bool htmlMode = detectHtml(reader, first, settings.htmlDetection);
    reader.rewind();
    if (byteOrderMark)
        pass(reader, Utf8ByteOrderMark.size());
    // Guessed while the reader still holds the first buffer; the lines are then read as raw bytes.
    const std::optional<CodePage> guessed = guessing ? guessCodePage(reader.firstBuffer(), htmlMode) : std::nullopt;

    bool authorFirst = false;
    switch (settings.titleOrder) {
    case TitleOrder::AuthorFirst:
        authorFirst = true;
        break;
    case TitleOrder::NameFirst:
        authorFirst = false;
        break;
    case TitleOrder::Automatic:
    case TitleOrder::Smart:
        // Every file that opens with a less-than sign is read author first, HTML or not.
        authorFirst = first == Space || first == Tab || first == LineEnd || first == TagOpen;
        break;
    }
    const bool headOpensWithTheTitle = !authorFirst;
    bool titleFound = false;
    // The head's one line is all of it: the title block has been read.
    bool blockRead = false;
    // The author is the head of a split that keeps an initial's full stop at its end.
    bool authorKeepsItsStop = false;
    // The first character of the title line, when looking for a one-line head has taken it already.
    std::optional<int> titleStart;
    BookTitle book;
    Recognition scan(reader, htmlMode, settings);
    const HeadSplitter splitter(smart, guessing ? guessed : std::optional<CodePage>(CodePage::Cp1251));

    if (authorFirst) {
        book.author = scan.nextLine();
        if (auto split = splitter.dot(book.author)) {
            if (!split->rest.empty()) {
                book.title = std::move(split->rest);
                titleFound = true;
            }
            book.author = std::move(split->head);
            authorKeepsItsStop = smart;
        } else if (smart) {
            const int next = scan.nextOnLine();
            if (!endsBlock(next))
                titleStart = next;
            else if (auto dash = splitter.dash(book.author)) {
                book.author = std::move(dash->head);
                book.title = std::move(dash->rest);
                authorKeepsItsStop = true;
                titleFound = true;
                blockRead = true;
            }
        }
    }

    bool titleSplit = false;
    if (!titleFound) {
        book.title = titleStart ? scan.lineFrom(*titleStart) : scan.nextLine();
        if ((settings.titleOrder == TitleOrder::Automatic || smart) && !authorFirst) {
            if (auto split = splitter.dot(book.title)) {
                titleSplit = true;
                if (!split->rest.empty()) {
                    book.author = std::move(split->head);
                    book.title = std::move(split->rest);
                    authorKeepsItsStop = smart;
                    authorFirst = true;
                } else {
                    // "Title." with nothing after it: the full stop goes, and the author is still to come.
                    book.title = std::move(split->head);
                    book.author.clear();
                }
            }
        }
    }

    if (!blockRead) {
        const bool oneLine = readTitleBlock(scan, book);
        if (oneLine && headOpensWithTheTitle && !titleSplit) {
            if (auto dash = splitter.dash(book.title)) {
                book.author = std::move(dash->head);
                book.title = std::move(dash->rest);
                authorKeepsItsStop = true;
                authorFirst = true;
            }
        }
    }

    if (!authorFirst)
        book.author = scan.nextLine();

    if (bytesRead)
        *bytesRead = static_cast<std::size_t>(reader.bytesRead());
    reader.close();

    if (!book.author.empty() && book.author.back() == FullStop && !authorKeepsItsStop)
        book.author.pop_back();
    stripQuotes(book.author);
    stripQuotes(book.series);
    stripQuotes(book.title);
    if (guessing)
        convertGuessed(book, guessed);
    return book;
}

namespace {

// recogniseHead under a stop: the reader asks it before each further read, and a stopped reading yields no book.
// The reader is closed in every outcome.
BookTitle recogniseOpened(TextModeReader& reader, const std::string& path, const RecognitionSettings& settings,
    std::size_t* bytesRead, const RecognitionStop& stop)
{
    struct Closing
    {
        TextModeReader& reader;
        ~Closing() { reader.close(); }
    } closing {reader};
    if (const int shortage = reader.descriptorShortage())
        throw OutOfDescriptors(shortage, path);
    reader.setStopCheck(stop ? &stop : nullptr);
    BookTitle book = recogniseHead(reader, path, settings, bytesRead);
    // What was read up to the stop is only the start of the head: texts cut there would be wrong ones.
    if (reader.stopped())
        throw RecognitionStopped {};
    return book;
}

// The books of the file the reader has open (or could not open): an archive's, or the one book of any other file.
void recogniseOpenedBooks(TextModeReader& reader, const std::string& path, const RecognitionSettings& settings,
    const FoundBooks& sink, const RecognitionStop& stop)
{
    if (!reader.descriptorShortage() && reader.isOpen()) {
        reader.readFirstBuffer();
        if (hasZipSignature(reader.firstBuffer())) {
            // libzip opens the archive itself: the descriptor is given back first.
            reader.close();
            recogniseArchive(path, settings, stop, sink);
            return;
        }
    }
    sink(recogniseOpened(reader, path, settings, nullptr, stop), std::string(path));
}

} // namespace

void recogniseBooks(const std::string& path, const RecognitionSettings& settings, const FoundBooks& sink, PathType type,
    const RecognitionStop& stop)
{
    TextModeReader reader;
    reader.open(path, type);
    recogniseOpenedBooks(reader, path, settings, sink, stop);
}

void recogniseBooks(const std::string& path, BookHead& head, const RecognitionSettings& settings, const FoundBooks& sink,
    const RecognitionStop& stop)
{
    if (std::optional<BookTitle>& book = head.book()) {
        BookTitle found = std::move(*book);
        head.clear();
        sink(std::move(found), std::string(path));
        return;
    }
    recogniseOpenedBooks(head.reader(), path, settings, sink, stop);
}

BookTitle recogniseBook(const std::string& path, const RecognitionSettings& settings, std::size_t* bytesRead,
    PathType type, const RecognitionStop& stop)
{
    TextModeReader reader;
    reader.open(path, type);
    return recogniseOpened(reader, path, settings, bytesRead, stop);
}

BookTitle recogniseBook(const std::string& path, BookHead& head, const RecognitionSettings& settings,
    std::size_t* bytesRead, const RecognitionStop& stop)
{
    if (std::optional<BookTitle>& book = head.book()) {
        BookTitle found = std::move(*book);
        head.clear();
        if (bytesRead)
            *bytesRead = 0;
        return found;
    }
    // Closing the reader is all that clearing the head does.
    return recogniseOpened(head.reader(), path, settings, bytesRead, stop);
}

std::optional<bool> readInAnotherCodePage(std::string_view head, const RecognitionSettings& settings)
{
    if (settings.titleEncoding == TitleEncoding::Auto)
        return std::nullopt;
    const auto startsWithTag = [head](std::string_view name) {
        if (head.size() < 1 + name.size() || head.front() != TagOpen)
            return false;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (asciiUpper(head[1 + i]) != name[i])
                return false;
        return true;
    };
    bool htmlMode = false;
    switch (settings.htmlDetection) {
    case HtmlDetection::Off:
        break;
    case HtmlDetection::AnyTag:
        htmlMode = startsWithTag("");
        break;
    case HtmlDetection::HtmlPrefix:
        htmlMode = startsWithTag("HTML");
        break;
    case HtmlDetection::HtmlTag:
        htmlMode = startsWithTag("HTML>");
        break;
    }
    const std::optional<CodePage> guessed = guessCodePage(head, htmlMode);
    if (!guessed)
        return std::nullopt;
    CodePage fixed = CodePage::Koi8r;
    if ((htmlMode && settings.htmlAlwaysWindows) || settings.titleEncoding == TitleEncoding::Windows)
        fixed = CodePage::Cp1251;
    else if (settings.titleEncoding == TitleEncoding::Dos)
        fixed = CodePage::Cp866;
    return *guessed != fixed;
}

} // namespace vellora
