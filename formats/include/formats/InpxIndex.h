// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vellora {

class ZipArchive;

// One line of a collection index as a book: its texts in UTF-8, and the place of its file. The views hold until
// the next record.
struct InpxRecord
{
    // The first author: last, first and middle name joined by single spaces, empty parts left out.
    std::string_view author;
    std::string_view series;
    // SERNO, empty when it is empty or 0.
    std::string_view number;
    std::string_view title;
    // The archive that holds the book, a file name in the index's folder: FOLDER where the structure has it and
    // the line gives one, else the .inp member's name with ".zip" for ".inp".
    std::string_view archive;
    // FILE "." EXT (FILE alone when EXT is empty): the member of that archive.
    std::string_view member;
};

// Why a line of an index, or a whole member, was passed over.
enum class InpxSkip : std::uint8_t
{
    TooFewFields, // the line ends before a field the structure places
    NotUtf8, // some byte of the line is not well-formed UTF-8
    NoPlace, // no FILE, or an archive name that is not a plain file name (a "/", "..", a zero byte)
    TooLong, // a line longer than InpxLineLimit
    UnreadableMember, // an .inp member that cannot be inflated whole (damaged, a wrong checksum): all of its lines
    IndexInIndex, // a collection index inside the index, which is not opened
};

// A line longer than this is no book's record (real ones take a few hundred bytes).
inline constexpr std::size_t InpxLineLimit = 64 * 1024;
// At most this much of collection.info, version.info or structure.info is read.
inline constexpr std::size_t InpxInfoLimit = 64 * 1024;

// The default field order of an index without structure.info.
inline constexpr std::string_view InpxDefaultStructure = "AUTHOR;GENRE;TITLE;SERIES;SERNO;FILE;SIZE;LIBID;DEL;EXT;DATE;LANG;LIBRATE;KEYWORDS;";

class InpxSink
{
public:
    virtual ~InpxSink() = default;
    virtual void record(const InpxRecord& record) = 0;
    // where: the .inp member (and for a line, nothing more: lines are counted, not named).
    virtual void passedOver(InpxSkip why, std::string_view member) = 0;
};

// collection.info: name, file name, type, description, one a line (CRLF), after a UTF-8 byte order mark.
struct InpxCollection
{
    std::string name;
    std::string fileName;
    std::string type;
    std::string description;
    std::string version; // version.info's first line
};

// Whether an open ZIP archive is a collection index: it holds collection.info or structure.info at its top and
// at least one member whose name ends in ".inp" (any letter case), with no folder. A book archive holds neither.
bool isInpxIndex(const ZipArchive& archive);

// Reads collection.info and version.info, as far as they are there.
InpxCollection readInpxCollection(const ZipArchive& archive);

// Every record of every .inp member, in the archive's order. Each member is inflated whole to its checksum before
// any of its lines is read, and passed over whole when that fails: damaged data can inflate to other lines before
// it is caught. A member of up to wholeMemberLimit bytes is inflated once and its lines read from memory; a larger
// one is inflated again a chunk at a time, its lines read as they come, so that an index of millions of lines costs
// that bound, a chunk and a line of memory. Deleted records (DEL 1) are not handed on. Fields the structure names
// that are not known are passed over; an empty line is no record. stop is asked between chunks and ends the
// reading when it returns true (then readInpx returns false).
inline constexpr std::size_t InpxWholeMemberLimit = 64 * 1024 * 1024;
bool readInpx(const ZipArchive& archive, InpxSink& sink, const std::function<bool()>& stop = {},
    std::size_t wholeMemberLimit = InpxWholeMemberLimit);

} // namespace vellora
