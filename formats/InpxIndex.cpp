// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/InpxIndex.h"

#include "formats/ZipArchive.h"
#include "text/Utf8.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vellora {

namespace {

constexpr char FieldSeparator = '\x04';

enum Field : std::size_t
{
    Author,
    Title,
    Series,
    SerNo,
    File,
    Ext,
    Del,
    Folder,
    FieldCount,
};
constexpr std::size_t NoColumn = static_cast<std::size_t>(-1);

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && equalsIgnoringCase(text.substr(text.size() - end.size()), end);
}

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isUtf8(std::string_view text)
{
    char32_t c;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        if (!decodeUtf8(text, i, c))
            return false;
    }
    return true;
}

// Where each field the records need stands in a line, from structure.info or the default order.
struct Structure
{
    std::array<std::size_t, FieldCount> column;
    // A line with fewer fields than this lacks one the records need.
    std::size_t fieldsNeeded = 0;

    explicit Structure(std::string_view names)
    {
        column.fill(NoColumn);
        static constexpr std::array<std::string_view, FieldCount> known
            = {"AUTHOR", "TITLE", "SERIES", "SERNO", "FILE", "EXT", "DEL", "FOLDER"};
        std::size_t at = 0;
        while (!names.empty()) {
            const std::size_t end = names.find(';');
            const std::string_view name = trimmed(names.substr(0, end));
            names = end == std::string_view::npos ? std::string_view {} : names.substr(end + 1);
            if (name.empty() && names.empty())
                break;
            // A name of no field the records need (GENRE, SIZE, LANG, or one this reader does not know) only
            // takes its place in the line.
            for (std::size_t f = 0; f < FieldCount; ++f) {
                if (column[f] == NoColumn && equalsIgnoringCase(name, known[f])) {
                    column[f] = at;
                    // FOLDER may be left out at a line's end: the .inp member's name stands in.
                    if (f != Folder)
                        fieldsNeeded = std::max(fieldsNeeded, at + 1);
                }
            }
            ++at;
        }
    }
};

// The bounded head of one of the index's .info members, without a UTF-8 byte order mark; false when the member is
// not there or cannot be inflated.
bool readInfo(const ZipArchive& archive, std::string_view name, std::string& bytes, std::string_view& text)
{
    ZipArchive::Member member;
    if (!archive.find(name, member) || !archive.readPrefix(member, InpxInfoLimit, bytes))
        return false;
    text = bytes;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return true;
}

std::string_view firstLine(std::string_view& text)
{
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
    return line;
}

Structure readStructure(const ZipArchive& archive)
{
    std::string bytes;
    std::string_view names;
    if (readInfo(archive, "structure.info", bytes, names)) {
        // The names stand on the first line.
        Structure structure(firstLine(names));
        if (structure.column[File] != NoColumn)
            return structure;
    }
    // No structure, or one that places no FILE (no record of it could be found): the default order.
    return Structure(InpxDefaultStructure);
}

bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

// A member's name as an archive holds it: relative, no "." or ".." component, no zero byte.
bool isMemberName(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return false;
    while (!name.empty()) {
        const std::size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (part == "." || part == "..")
            return false;
        name = slash == std::string_view::npos ? std::string_view {} : name.substr(slash + 1);
    }
    return true;
}

bool isZero(std::string_view number)
{
    for (const char c : number)
        if (c != '0')
            return false;
    return true;
}

// Reads the lines of one .inp member, making each a record.
class InpReader
{
public:
    InpReader(const Structure& structure, std::string_view memberName, InpxSink& sink)
        : m_structure(structure)
        , m_memberName(memberName)
        , m_sink(sink)
    {
        std::string_view stem = memberName.substr(0, memberName.size() - 4);
        m_defaultArchive.assign(stem);
        m_defaultArchive += ".zip";
        m_fields.reserve(32);
    }

    // Takes the next inflated bytes; complete lines are read at once, a partial one is kept for the next.
    void take(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            const std::string_view piece = bytes.substr(0, end);
            if (m_skippingLongLine) {
                // The rest of a line already passed over as too long.
            } else if (m_pending.size() + piece.size() > InpxLineLimit) {
                m_sink.passedOver(InpxSkip::TooLong, m_memberName);
                m_pending.clear();
                m_skippingLongLine = true;
            } else if (end != std::string_view::npos && m_pending.empty()) {
                line(piece);
            } else {
                m_pending += piece;
                if (end != std::string_view::npos) {
                    line(m_pending);
                    m_pending.clear();
                }
            }
            if (end == std::string_view::npos)
                return;
            m_skippingLongLine = false;
            bytes.remove_prefix(end + 1);
        }
    }

    // The member ended: a last line without its newline is a line too.
    void finish()
    {
        if (!m_skippingLongLine && !m_pending.empty())
            line(m_pending);
        m_pending.clear();
    }

private:
    std::string_view field(Field f) const
    {
        const std::size_t at = m_structure.column[f];
        return at < m_fields.size() ? trimmed(m_fields[at]) : std::string_view {};
    }

    void line(std::string_view text)
    {
        if (text.ends_with('\r'))
            text.remove_suffix(1);
        if (trimmed(text).empty())
            return;
        if (!isUtf8(text)) {
            m_sink.passedOver(InpxSkip::NotUtf8, m_memberName);
            return;
        }
        m_fields.clear();
        for (;;) {
            const std::size_t end = text.find(FieldSeparator);
            m_fields.push_back(text.substr(0, end));
            if (end == std::string_view::npos)
                break;
            text.remove_prefix(end + 1);
        }
        if (m_fields.size() < m_structure.fieldsNeeded) {
            m_sink.passedOver(InpxSkip::TooFewFields, m_memberName);
            return;
        }
        if (field(Del) == "1")
            return;

        const std::string_view file = field(File);
        const std::string_view ext = field(Ext);
        m_member.assign(file);
        if (!ext.empty()) {
            m_member += '.';
            m_member += ext;
        }
        std::string_view archive = m_defaultArchive;
        const std::string_view folder = field(Folder);
        if (!folder.empty()) {
            m_archive.assign(folder);
            if (!endsWithIgnoringCase(folder, ".zip"))
                m_archive += ".zip";
            archive = m_archive;
        }
        if (file.empty() || !isMemberName(m_member) || !isPlainFileName(archive)) {
            m_sink.passedOver(InpxSkip::NoPlace, m_memberName);
            return;
        }

        InpxRecord record;
        record.author = firstAuthor(field(Author));
        record.series = field(Series);
        const std::string_view number = field(SerNo);
        record.number = isZero(number) ? std::string_view {} : number;
        record.title = field(Title);
        record.archive = archive;
        record.member = m_member;
        m_sink.record(record);
    }

    // "Last,First,Middle:Other,Author:" gives "Last First Middle".
    std::string_view firstAuthor(std::string_view authors)
    {
        std::string_view first = authors.substr(0, authors.find(':'));
        m_author.clear();
        for (;;) {
            const std::size_t comma = first.find(',');
            const std::string_view part = trimmed(first.substr(0, comma));
            if (!part.empty()) {
                if (!m_author.empty())
                    m_author += ' ';
                m_author += part;
            }
            if (comma == std::string_view::npos)
                break;
            first.remove_prefix(comma + 1);
        }
        return m_author;
    }

    const Structure& m_structure;
    std::string_view m_memberName;
    InpxSink& m_sink;
    std::string m_defaultArchive;
    std::string m_pending;
    bool m_skippingLongLine = false;
    std::vector<std::string_view> m_fields;
    std::string m_member;
    std::string m_archive;
    std::string m_author;
};

bool isTopLevel(std::string_view name)
{
    return name.find('/') == std::string_view::npos;
}

enum class MemberCheck
{
    Sound,
    Damaged,
    Archive, // an archive where the lines should be: an index inside the index, not opened
    Stopped,
    TooLarge, // sound as far as it was inflated, but beyond the bound of what is held whole
};

constexpr std::size_t Chunk = 256 * 1024;

// Inflates a member to its end, checksum included; the bytes are kept in whole (at most limit of them) when it is
// given, else thrown away a chunk at a time.
MemberCheck inflateMember(const ZipArchive& archive, const ZipArchive::Member& member, std::string* whole,
    std::size_t limit, std::vector<char>& buffer, const std::function<bool()>& stop)
{
    const std::unique_ptr<ZipArchive::Stream> stream = archive.openMember(member);
    if (!stream)
        return MemberCheck::Damaged;
    if (whole)
        whole->clear();
    for (bool first = true;; first = false) {
        if (stop && stop())
            return MemberCheck::Stopped;
        char* into = buffer.data();
        if (whole) {
            if (whole->size() + Chunk > limit)
                return MemberCheck::TooLarge;
            const std::size_t size = whole->size();
            whole->resize(size + Chunk);
            into = whole->data() + size;
        }
        const std::int64_t got = stream->read(into, Chunk);
        if (whole)
            whole->resize(whole->size() - Chunk + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
        if (got < 0)
            return MemberCheck::Damaged;
        if (got == 0)
            return MemberCheck::Sound;
        if (first && hasZipSignature(std::string_view(into, static_cast<std::size_t>(got))))
            return MemberCheck::Archive;
    }
}

} // namespace

bool isInpxIndex(const ZipArchive& archive)
{
    ZipArchive::Member info;
    if (!archive.find("collection.info", info) && !archive.find("structure.info", info))
        return false;
    for (const ZipArchive::Member& member : archive.members())
        if (isTopLevel(member.name) && endsWithIgnoringCase(member.name, ".inp") && member.name.size() > 4)
            return true;
    return false;
}

InpxCollection readInpxCollection(const ZipArchive& archive)
{
    InpxCollection collection;
    std::string bytes;
    std::string_view text;
    if (readInfo(archive, "collection.info", bytes, text)) {
        collection.name = firstLine(text);
        collection.fileName = firstLine(text);
        collection.type = firstLine(text);
        collection.description = trimmed(text);
    }
    if (readInfo(archive, "version.info", bytes, text))
        collection.version = firstLine(text);
    return collection;
}

bool readInpx(
    const ZipArchive& archive, InpxSink& sink, const std::function<bool()>& stop, std::size_t wholeMemberLimit)
{
    const Structure structure = readStructure(archive);
    std::vector<char> buffer(Chunk);
    std::string whole;
    for (const ZipArchive::Member& member : archive.members()) {
        if (!isTopLevel(member.name))
            continue;
        if (endsWithIgnoringCase(member.name, ".inpx")) {
            sink.passedOver(InpxSkip::IndexInIndex, member.name);
            continue;
        }
        if (!endsWithIgnoringCase(member.name, ".inp") || member.name.size() <= 4)
            continue;
        // A member whose data is damaged may inflate to wrong bytes before its checksum fails at the end: it is
        // inflated whole to check it before any of its lines is read, so that no record comes from bytes that
        // are not the index's.
        // A dump's .inp of 20,000 books is about 2.5 MiB, held whole.
        MemberCheck check = inflateMember(archive, member, &whole, wholeMemberLimit, buffer, stop);
        const bool held = check != MemberCheck::TooLarge;
        if (!held) {
            whole = std::string();
            check = inflateMember(archive, member, nullptr, 0, buffer, stop);
        }
        switch (check) {
        case MemberCheck::Stopped:
            return false;
        case MemberCheck::Damaged:
            sink.passedOver(InpxSkip::UnreadableMember, member.name);
            continue;
        case MemberCheck::Archive:
            sink.passedOver(InpxSkip::IndexInIndex, member.name);
            continue;
        case MemberCheck::TooLarge:
        case MemberCheck::Sound:
            break;
        }
        InpReader reader(structure, member.name, sink);
        if (held) {
            // Held whole: read in chunks all the same, so that a stop is seen as soon.
            for (std::string_view rest = whole; !rest.empty(); rest.remove_prefix(std::min(rest.size(), Chunk))) {
                if (stop && stop())
                    return false;
                reader.take(rest.substr(0, Chunk));
            }
            reader.finish();
            continue;
        }
        const std::unique_ptr<ZipArchive::Stream> stream = archive.openMember(member);
        if (!stream) {
            sink.passedOver(InpxSkip::UnreadableMember, member.name);
            continue;
        }
        for (;;) {
            if (stop && stop())
                return false;
            const std::int64_t got = stream->read(buffer.data(), buffer.size());
            if (got < 0) {
                sink.passedOver(InpxSkip::UnreadableMember, member.name);
                break;
            }
            if (got == 0) {
                reader.finish();
                break;
            }
            reader.take(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        }
    }
    return true;
}

} // namespace vellora
