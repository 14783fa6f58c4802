// SPDX-License-Identifier: GPL-3.0-or-later

#include "BookContent.h"

#include "TextModeReader.h"
#include "TextScanner.h"
#include "formats/EpubPackage.h"
#include "formats/Fb2Head.h"
#include "formats/InpxIndex.h"
#include "formats/MemberPath.h"
#include "formats/ZipArchive.h"
#include "text/Cp1251.h"

#include <algorithm>
#include <condition_variable>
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

// An archive smaller than this is read on the calling thread alone.
constexpr std::size_t MembersWorthThreads = 64;
constexpr unsigned MaxMemberReaders = 8;
// Members recognised ahead of the one the calling thread hands on next: each a BookTitle, so a few hundred KiB.
constexpr std::size_t MembersAhead = 1024;

// Recognises the members of one archive on a few threads, each with its own handle on the archive (libzip's are
// not shared between threads), ahead of the calling thread, which takes the books strictly in the archive's order.
// Where no thread can be had, the calling thread reads each member itself when its turn comes. Destroying it stops
// the threads and joins them.
class MemberReaders
{
public:
    MemberReaders(const std::string& path, const std::vector<ZipArchive::Member>& members,
        const RecognitionSettings& settings)
        : m_path(path)
        , m_members(members)
        , m_settings(settings)
        , m_slots(std::min(members.size(), MembersAhead))
    {
        if (members.size() < MembersWorthThreads)
            return;
        const unsigned wanted = std::clamp(std::thread::hardware_concurrency(), 1u, MaxMemberReaders);
        for (unsigned i = 0; i < wanted; ++i) {
            try {
                m_threads.emplace_back(&MemberReaders::run, this);
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    ~MemberReaders()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_work.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    MemberReaders(const MemberReaders&) = delete;
    MemberReaders& operator=(const MemberReaders&) = delete;

    // The book of member i, the next in order, on the calling thread; own is its handle on the archive.
    BookTitle take(const ZipArchive& own, std::size_t i)
    {
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots[i % m_slots.size()];
        if (m_threads.empty() || (m_claimed <= i && !m_failure)) {
            // No thread has come to it: it is read here rather than waited for.
            if (m_claimed == i)
                ++m_claimed;
            lock.unlock();
            BookTitle book = recogniseAt(own, i);
            lock.lock();
            release(lock, i);
            return book;
        }
        m_ready.wait(lock, [&] { return slot.ready || m_failure; });
        if (m_failure)
            std::rethrow_exception(m_failure);
        BookTitle book = std::move(slot.book);
        slot.ready = false;
        release(lock, i);
        return book;
    }

private:
    struct Slot
    {
        BookTitle book;
        bool ready = false;
    };

    BookTitle recogniseAt(const ZipArchive& archive, std::size_t i) const
    {
        return recogniseMember(archive, m_members[i], memberPath(m_path, m_members[i].name), m_settings);
    }

    // Member i has been taken: the slot it held is free for the one a whole ring ahead.
    void release(std::unique_lock<std::mutex>& lock, std::size_t i)
    {
        m_taken = i + 1;
        lock.unlock();
        m_work.notify_one();
    }

    // Each thread opens its own handle, all at once rather than one after another on the calling thread, which
    // meanwhile reads the first members itself. One that cannot open the archive leaves its members to the rest.
    void run()
    {
        std::unique_ptr<ZipArchive> archive;
        try {
            std::string reason;
            int systemError = 0;
            archive = ZipArchive::open(m_path, reason, systemError);
        } catch (const std::bad_alloc&) {
        }
        if (!archive)
            return;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [&] {
                return m_stopping || m_claimed >= m_members.size() || m_claimed < m_taken + m_slots.size();
            });
            if (m_stopping || m_claimed >= m_members.size())
                return;
            const std::size_t i = m_claimed++;
            lock.unlock();
            try {
                BookTitle book = recogniseAt(*archive, i);
                lock.lock();
                Slot& slot = m_slots[i % m_slots.size()];
                slot.book = std::move(book);
                slot.ready = true;
            } catch (...) {
                lock.lock();
                if (!m_failure)
                    m_failure = std::current_exception();
                m_stopping = true;
            }
            m_ready.notify_one();
        }
    }

    const std::string& m_path;
    const std::vector<ZipArchive::Member>& m_members;
    const RecognitionSettings& m_settings;
    std::vector<Slot> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_work; // readers wait for a free slot
    std::condition_variable m_ready; // the calling thread waits for its member
    std::size_t m_claimed = 0; // members [0, m_claimed) are read or being read
    std::size_t m_taken = 0; // members [0, m_taken) have been taken
    bool m_stopping = false;
    std::exception_ptr m_failure;
    std::vector<std::thread> m_threads;
};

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
    const std::vector<ZipArchive::Member> members = archive->members();
    if (members.empty()) {
        sink(specialEntry("Empty", path), std::string(path));
        return;
    }
    MemberReaders readers(path, members, settings);
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (stop && stop())
            throw RecognitionStopped {};
        BookTitle book = readers.take(*archive, i);
        sink(std::move(book), memberPath(path, members[i].name));
    }
}

} // namespace vellora
