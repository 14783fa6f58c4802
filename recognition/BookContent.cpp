#include "BookContent.h"

#include "TextModeReader.h"
#include "TextScanner.h"
#include "formats/EpubPackage.h"
#include "formats/Fb2Head.h"
#include "formats/MemberPath.h"
#include "formats/ZipArchive.h"
#include "text/Cp1251.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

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

// Members are recognised a batch at a time, the books handed on in the archive's order after each batch.
constexpr std::size_t MemberBatch = 256;
// An archive smaller than this is read on the calling thread alone.
constexpr std::size_t MembersWorthThreads = 64;
constexpr unsigned MaxMemberReaders = 4;

// Recognises the members of one archive on a few threads, each with its own handle on the archive (libzip's are
// not shared between threads), while the calling thread hands the books on in order. The threads live for one
// batch; where none can be started, the calling thread does the batch alone.
class MemberReaders
{
public:
    MemberReaders(const std::string& path, const std::vector<ZipArchive::Member>& members,
        const RecognitionSettings& settings)
        : m_path(path)
        , m_members(members)
        , m_settings(settings)
    {
        if (members.size() < MembersWorthThreads)
            return;
        const unsigned wanted = std::clamp(std::thread::hardware_concurrency(), 1u, MaxMemberReaders);
        std::string reason;
        int systemError = 0;
        // The calling thread reads with the handle it has; each other thread gets one of its own.
        for (unsigned i = 1; i < wanted; ++i) {
            auto handle = ZipArchive::open(path, reason, systemError);
            if (!handle)
                break;
            m_handles.push_back(std::move(handle));
        }
    }

    std::vector<BookTitle> recognise(const ZipArchive& own, std::size_t first, std::size_t end)
    {
        std::vector<BookTitle> books(end - first);
        std::atomic<std::size_t> next {first};
        std::exception_ptr failure;
        std::mutex failureLock;
        const auto work = [&](const ZipArchive& archive) {
            try {
                for (std::size_t i; (i = next.fetch_add(1)) < end;)
                    books[i - first] = recogniseMember(archive, m_members[i], memberPath(m_path, m_members[i].name), m_settings);
            } catch (...) {
                const std::lock_guard lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
                next = end;
            }
        };
        std::vector<std::thread> threads;
        for (const auto& handle : m_handles) {
            try {
                threads.emplace_back(work, std::cref(*handle));
            } catch (const std::system_error&) {
                break;
            }
        }
        work(own);
        for (std::thread& thread : threads)
            thread.join();
        if (failure)
            std::rethrow_exception(failure);
        return books;
    }

private:
    const std::string& m_path;
    const std::vector<ZipArchive::Member>& m_members;
    const RecognitionSettings& m_settings;
    std::vector<std::unique_ptr<ZipArchive>> m_handles;
};

} // namespace

std::optional<BookTitle> recogniseFb2(TextModeReader& reader, std::string_view shownPath)
{
    reader.readFirstBuffer();
    if (!mayBeFictionBook(reader.firstBuffer()))
        return std::nullopt;
    std::uint64_t offset = 0;
    const XmlInput input = [&reader, &offset](char* buffer, int size) {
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
        sink(specialEntry("Dead", path), std::string(path));
        return;
    }
    ZipArchive::Member container;
    if (archive->find("META-INF/container.xml", container)) {
        sink(recogniseEpub(*archive, container, path), std::string(path));
        return;
    }
    const std::vector<ZipArchive::Member> members = archive->members();
    if (members.empty()) {
        sink(specialEntry("Empty", path), std::string(path));
        return;
    }
    MemberReaders readers(path, members, settings);
    for (std::size_t first = 0; first < members.size(); first += MemberBatch) {
        if (stop && stop())
            throw RecognitionStopped {};
        const std::size_t end = std::min(members.size(), first + MemberBatch);
        std::vector<BookTitle> books = readers.recognise(*archive, first, end);
        for (std::size_t i = first; i < end; ++i)
            sink(std::move(books[i - first]), memberPath(path, members[i].name));
    }
}

} // namespace vellora
