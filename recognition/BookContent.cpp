// SPDX-License-Identifier: GPL-3.0-or-later

#include "BookContent.h"

#include "MemberReaders.h"
#include "TextModeReader.h"
#include "TextScanner.h"
#include "formats/EpubPackage.h"
#include "formats/Fb2Head.h"
#include "formats/InpxIndex.h"
#include "formats/MemberPath.h"
#include "formats/ZipArchive.h"
#include "text/Cp1251.h"

#include <algorithm>
#include <cerrno>

namespace vellora {

namespace {

// A text of a book's metadata, in code page 1251, held to the bound a text line has.
std::string metadataText(std::string_view utf8)
{
    std::string text = utf8ToCp1251(utf8);
    if (text.size() > MaxLineBytes)
        text.resize(MaxLineBytes);
    return text;
}

// "Series" and "2" make the title "2 - Title", as a volume number moved from a series line does.
BookTitle titled(std::string_view author, std::string_view series, std::string_view number, std::string_view title)
{
    BookTitle book {metadataText(author), metadataText(series), metadataText(title)};
    if (!number.empty())
        book.title = metadataText(number) + " - " + book.title;
    return book;
}

std::string_view lastComponent(std::string_view path)
{
    if (isMemberPath(path))
        return memberLastName(splitMemberPath(path).member);
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A book whose metadata could not be read is filed under its file's name, with no author or series.
BookTitle byName(std::string_view shownPath)
{
    return BookTitle {{}, {}, utf8ToCp1251(lastComponent(shownPath))};
}

// The FictionBook root is named in a head's first buffer; UTF-16 is looked at by the parser whatever it holds.
bool mayBeFictionBook(std::string_view head)
{
    if (!mayBeXml(head))
        return false;
    return head.find("FictionBook") != std::string_view::npos || head.starts_with("\xFF\xFE")
        || head.starts_with("\xFE\xFF");
}

// An archive member inflated as far as it is read, and never further than a reader reads a file.
class MemberSource : public ByteSource
{
public:
    explicit MemberSource(std::unique_ptr<ZipArchive::Stream> stream)
        : m_stream(std::move(stream))
    {
    }

    std::size_t readAt(std::uint64_t offset, char* out, std::size_t n) override
    {
        const std::uint64_t wanted = std::min<std::uint64_t>(offset + n, TextModeReader::ReadLimit);
        while (!m_ended && m_inflated.size() < wanted) {
            const std::size_t at = m_inflated.size();
            const std::size_t chunk = std::max<std::size_t>(wanted - at, Chunk);
            m_inflated.resize(at + chunk);
            const std::int64_t got = m_stream->read(m_inflated.data() + at, chunk);
            m_inflated.resize(at + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
            if (got <= 0) {
                m_ended = true;
                m_failed = got < 0;
            }
        }
        if (offset >= m_inflated.size())
            return 0;
        const std::size_t count = std::min<std::size_t>(n, m_inflated.size() - static_cast<std::size_t>(offset));
        std::copy_n(m_inflated.data() + offset, count, out);
        return count;
    }

    // Inflating failed before a single byte came out.
    bool failedAtOnce() const { return m_failed && m_inflated.empty(); }

private:
    // What a reader asks for at once: a book's head is inflated a buffer at a time, as far as it is read.
    static constexpr std::size_t Chunk = TextModeReader::BufferSize;
    std::unique_ptr<ZipArchive::Stream> m_stream;
    std::string m_inflated;
    bool m_ended = false;
    bool m_failed = false;
};

BookTitle recogniseMember(
    const ZipArchive& archive, const ZipArchive::Member& member, const std::string& path, const RecognitionSettings& settings)
{
    const std::string shown = displayPath(path);
    std::unique_ptr<ZipArchive::Stream> stream = archive.openMember(member);
    if (!stream)
        return specialEntry("Dead", shown);
    MemberSource source(std::move(stream));
    TextModeReader reader;
    reader.open(source);
    reader.readFirstBuffer();
    if (source.failedAtOnce())
        return specialEntry("Dead", shown);
    // A member is recognised as a file is, but never opened as an archive: a nested one is read as text.
    return recogniseHead(reader, shown, settings, nullptr);
}

BookTitle recogniseEpub(const ZipArchive& archive, const ZipArchive::Member& container, const std::string& path)
{
    std::string bytes;
    if (!archive.readPrefix(container, EpubDocumentLimit, bytes))
        return byName(path);
    const std::optional<std::string> package = epubPackagePath(bytes);
    ZipArchive::Member document;
    if (!package || !archive.find(*package, document) || !archive.readPrefix(document, EpubDocumentLimit, bytes))
        return byName(path);
    const std::optional<EpubMetadata> metadata = readEpubMetadata(bytes);
    if (!metadata)
        return byName(path);
    return titled(metadata->author, metadata->series, metadata->seriesIndex, metadata->title);
}

BookTitle::Index passedOverAs(InpxSkip why)
{
    switch (why) {
    case InpxSkip::TooFewFields:
        return BookTitle::Index::TooFewFields;
    case InpxSkip::NotUtf8:
        return BookTitle::Index::NotUtf8;
    case InpxSkip::NoPlace:
        return BookTitle::Index::NoPlace;
    case InpxSkip::TooLong:
        return BookTitle::Index::TooLong;
    case InpxSkip::UnreadableMember:
        return BookTitle::Index::UnreadableMember;
    case InpxSkip::IndexInIndex:
        break;
    }
    return BookTitle::Index::IndexInIndex;
}

// Each record of a collection index as a book inside the archive it names, in the index's folder; the archives
// themselves are not opened.
class IndexBooks : public InpxSink
{
public:
    IndexBooks(const std::string& indexPath, const FoundBooks& sink)
        : m_indexPath(indexPath)
        , m_sink(sink)
    {
        const std::size_t slash = indexPath.rfind('/');
        m_folder = slash == std::string::npos ? std::string {} : indexPath.substr(0, slash + 1);
    }

    void record(const InpxRecord& record) override
    {
        if (record.archive != m_archiveName) {
            m_archiveName.assign(record.archive);
            m_archivePath = m_folder + m_archiveName;
        }
        BookTitle book = titled(record.author, record.series, record.number, record.title);
        book.index = BookTitle::Index::Record;
        m_sink(std::move(book), memberPath(m_archivePath, record.member));
    }

    void passedOver(InpxSkip why, std::string_view member) override
    {
        BookTitle note;
        note.index = passedOverAs(why);
        m_sink(std::move(note), memberPath(m_indexPath, member));
    }

private:
    const std::string& m_indexPath;
    const FoundBooks& m_sink;
    std::string m_folder;
    std::string m_archiveName;
    std::string m_archivePath;
};

} // namespace

std::optional<BookTitle> recogniseFb2(TextModeReader& reader, std::string_view shownPath)
{
    reader.readFirstBuffer();
    if (!mayBeFictionBook(reader.firstBuffer()))
        return std::nullopt;
    std::uint64_t offset = 0;
    // A whole first buffer holds the file's first bytes as they are (no 0x1A cut it short): the parser takes them
    // from there rather than read them again.
    const std::string_view first
        = reader.firstBuffer().size() == TextModeReader::BufferSize ? reader.firstBuffer() : std::string_view();
    const XmlInput input = [&reader, &offset, first](char* buffer, int size) {
        if (offset < first.size()) {
            const std::size_t count = std::min(first.size() - offset, static_cast<std::size_t>(size));
            std::copy_n(first.data() + offset, count, buffer);
            offset += count;
            return static_cast<int>(count);
        }
        const std::size_t got = reader.readRaw(offset, buffer, static_cast<std::size_t>(size));
        offset += got;
        return static_cast<int>(got);
    };
    Fb2Head head = readFb2Head(input);
    switch (head.outcome) {
    case Fb2Head::Outcome::NotFictionBook:
        return std::nullopt;
    case Fb2Head::Outcome::Unreadable:
        return byName(shownPath);
    case Fb2Head::Outcome::Read:
        break;
    }
    return titled(head.info.author, head.info.series, head.info.number, head.info.title);
}

void recogniseArchive(
    const std::string& path, const RecognitionSettings& settings, const RecognitionStop& stop, const FoundBooks& sink)
{
    std::string reason;
    int systemError = 0;
    const std::unique_ptr<ZipArchive> archive = ZipArchive::open(path, reason, systemError);
    if (!archive) {
        if (systemError == EMFILE || systemError == ENFILE)
            throw OutOfDescriptors(systemError, path);
        // The Smart order files a head that holds no text by the file's name, and a damaged archive is one; the
        // others call a file nothing can be read from "Dead".
        if (settings.titleOrder == TitleOrder::Smart)
            sink(recogniseBook(path, settings, nullptr, PathType::Unknown, stop), std::string(path));
        else
            sink(specialEntry("Dead", path), std::string(path));
        return;
    }
    if (isInpxIndex(*archive)) {
        IndexBooks books(path, sink);
        if (!readInpx(*archive, books, stop))
            throw RecognitionStopped {};
        return;
    }
    ZipArchive::Member container;
    if (archive->find("META-INF/container.xml", container)) {
        sink(recogniseEpub(*archive, container, path), std::string(path));
        return;
    }
    std::vector<ZipArchive::Member> members;
    MemberReaders readers(path, archive->entries(), [&](const ZipArchive& handle, std::size_t i) {
        return recogniseMember(handle, members[i], memberPath(path, members[i].name), settings);
    });
    members = archive->members();
    readers.begin(members.size());
    if (members.empty()) {
        sink(specialEntry("Empty", path), std::string(path));
        return;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (stop && stop())
            throw RecognitionStopped {};
        BookTitle book = readers.take(*archive, i);
        sink(std::move(book), memberPath(path, members[i].name));
    }
}

} // namespace vellora
