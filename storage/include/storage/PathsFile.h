// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "storage/CatalogueFile.h"
#include "storage/CatalogueText.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vellora {

class Catalogue;

// The books' paths, which the catalogue file cannot hold, in a second file beside it: the catalogue's name (links
// followed) with ".paths" appended, "Vellora.dat.paths" (or, where its user can make and replace no file there, in the
// data directory: see CatalogueSession), itself never followed as a link. It is written from the tree at every save
// of a session and
// read back into the tree at its load, under the catalogue's lock, replaced the same safe way as the catalogue
// (CatalogueFile::save with a CompanionFile): so the paths stay in the nodes, and every change of the tree (a
// sort, a removal, an edit, a book turned into a group) carries them along.
//
// Format, version 3. Integers are little-endian; a varint is unsigned LEB128 (seven bits a byte, low first).
//   Header, 64 bytes:
//     "VLRPATHS"; u32 version (3); u32 header size (64);
//     the stamp of the catalogue text it was written with: u64 bytes, u64 contentHash, u64 nodes;
//     u64 entries; u64 size of the places section; u64 size of the paths section.
//   Places section, one entry for every node with a path, in depth-first order:
//     varint: the node's depth-first index (its line among the catalogue's lines), less the previous entry's
//       index and one (the first entry: the index itself);
//     varint: level * 2, plus 1 when the node's place is unique (below);
//     varint: how many texts of the entry's place (its ancestors' texts from the top level down, then its own)
//       are those of the previous entry's place: the same nodes, at the same levels;
//     the rest of the place's texts, each a varint length and the bytes as the catalogue file holds them.
//   Paths section, one path for every entry, in the same order. A path is any bytes, of any length. A zero byte in
//   it separates an archive's path from the name of the member that is the book (formats/MemberPath.h); no file's
//   path holds one. It is its folder and its name, cut after its last '/' or zero byte (catalogue/PathFolders.h):
//     varint: 1 when the folder is not the previous entry's (the first entry's previous folder and name are
//       empty), plus 2 when the name is written against the previous entry's name rather than the entry's own text
//       as the places section holds it (a book's file is often named after it), plus 4 times how many leading bytes
//       the name shares with that;
//     where the folder is not the previous one: varint: how many leading bytes it shares with the previous
//       entry's folder; varint length of the rest; the rest;
//     the name's rest: varint length; the bytes.
//     A folder that is not empty ends with '/' or a zero byte, and a name holds neither: any other cut is damage.
//   Version 2 holds each path whole instead, front-coded: varint: how many leading bytes it shares with the
//   previous entry's path; varint length of the rest; the rest. Version 1 has version 2's layout, from before books
//   inside archives: it is read as version 2 is. A later Vellora's version 2 file is not taken for a version 1 file
//   by an earlier one, which would take a member's path for a file's. Both still load; a save writes version 3.
//   Trailer: u64 contentHash of everything before it.
//
// A place is unique when every text of it is the text of no sibling of its node (the same bytes): then no other
// node of that tree has the same author, group and title, at any depth.
//
// Applying a paths file to the tree that was just loaded (applyPaths), the rule that never attaches a path to a
// different book:
// - When its stamp is that of the catalogue text just loaded (bytes, hash and nodes) and each entry's node has
//   the entry's level and text, the pair was written together: every entry's path goes to its node by index.
// - Otherwise (the catalogue was changed by another program, or a kill came between the saves of the two files,
//   which saves the paths file first): an entry's path goes to the node whose place has the same texts, and only
//   where the place is unique both in the tree the file was written from and in this one. So a book that is still
//   there under the same author, group and title keeps its path wherever it moved among its siblings; a book whose
//   place was renamed, moved to another parent or removed loses it; and two books of one place (two "Unknown"
//   books of one author, a title twice in one group) get none, since their texts cannot tell them apart.
// - A file that is not of this format (another program's, a later version), damaged or cut short attaches no
//   path at all, and the tree is as the catalogue made it.
inline constexpr char kPathsSuffix[] = ".paths";

// The paths file of tree. Entries: how many paths it holds. The buffer has room for the trailer after size until
// sealPaths puts it there.
struct PathsText
{
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t entries = 0;
    std::string_view view() const { return {bytes.get(), size}; }
};
// Bytes of a paths file given as they are made: at is where they go in the file.
using PathsSink = std::function<void(std::size_t at, std::string_view bytes)>;
// Everything but the stamp of the catalogue text it belongs to, which sealPaths puts in, so that the two can be
// made at once; reads the tree only. early, when given, gets the places section while the rest is still being
// made, then the paths section once that is made, so that they can be written meanwhile: all but the header and
// trailer, piece after piece in order and each piece once. It is called on the threads that make the file, one
// call at a time, and what it throws ends the making.
PathsText encodePaths(const Catalogue& tree, const PathsSink& early = {});
void sealPaths(PathsText& text, const CatalogueStamp& catalogue);
inline PathsText encodePaths(const Catalogue& tree, const CatalogueStamp& catalogue)
{
    PathsText text = encodePaths(tree);
    sealPaths(text, catalogue);
    return text;
}

// How the nodes of a tree got their paths from a paths file.
struct PathsLoad
{
    enum class From
    {
        // There was no paths file, or none was read.
        Nothing,
        // The pair was written together: every entry found its node by index.
        Stamp,
        // The catalogue was not the one the paths were written with: entries found their nodes by their places.
        Places,
        // Not a paths file of this format, damaged or cut short: no path attached.
        Damaged,
    };
    From from = From::Nothing;
    std::size_t attached = 0; // paths attached
    std::size_t dropped = 0; // entries that found no node
};

// Attaches the paths of a paths file's bytes to tree, just loaded from a catalogue text with the stamp loaded,
// by the rule above. Nodes keep whatever path they had where no entry attaches one.
PathsLoad applyPaths(Catalogue& tree, const CatalogueStamp& loaded, std::string_view bytes);
// The same for bytes that isSealedPathsFile has told of already (on another thread, say).
PathsLoad applyWholePaths(Catalogue& tree, const CatalogueStamp& loaded, std::string_view bytes, bool sealed);

// The rule's first case in one pass with the catalogue's parse: the paths of a paths file given to the nodes of the
// catalogue text whose size and hash are loading's as the load makes them, each checked as applyPaths checks it. A
// file of another text (or none of this format) matches() nothing and gives nothing. Whether the file is sealed
// (isSealedPathsFile) may be found out meanwhile, on another thread: whole() is asked at the end of the parse, and
// its answer is awaited there. The feed stops (and the parse starts again without it) at the first node that is
// not its entry's, at a fault in the entries, or at the end for a file that is not whole; then applyPaths has the
// last word, which finds its entries by their places or finds the file damaged. bytes must outlive the feed.
class PathsFeed final : public NodePathFeed
{
public:
    PathsFeed(std::string_view bytes, const CatalogueStamp& loading, std::function<bool()> whole);
    ~PathsFeed() override;
    PathsFeed(const PathsFeed&) = delete;
    PathsFeed& operator=(const PathsFeed&) = delete;

    bool take(std::size_t level, std::string_view text, Path& path) override;
    bool finish(std::uint64_t nodes) override;

    // Whether its stamp names the text being loaded.
    bool matches() const { return m_reading != nullptr; }
    // Whether it gave every node its path: the load then has them all.
    bool gaveAll() const { return matches() && m_finished && !stopped(); }
    std::size_t given() const { return m_given; }

private:
    struct Reading;
    void advance();

    std::unique_ptr<Reading> m_reading;
    std::function<bool()> m_whole;
    std::size_t m_given = 0;
    bool m_finished = false;
};

// Whether bytes are a whole paths file of this format, whatever catalogue it belongs to.
bool isWholePathsFile(std::string_view bytes);
// Less: whether they are a paths file as it was sealed, its header and its trailer's hash as written (and, for a
// version before 3, its paths section whole). A reader checks each entry as it reads it.
bool isSealedPathsFile(std::string_view bytes);

// The paths file beside a catalogue as found on disk.
struct PathsFileRead
{
    enum class Status
    {
        Missing,
        Read,
        // There, but it could not be opened or read: reason says why.
        Unreadable,
        // A directory, device, FIFO or socket: never opened.
        NotRegularFile,
        // Larger than pathsFileLimit allows: not read, and kept as a backup as a damaged one is.
        TooLarge,
        // A symbolic link, which is never followed: nothing is read through it, nothing is kept of what it points
        // to, and a save replaces the link itself with the new file.
        Link,
    };
    Status status = Status::Missing;
    std::string name; // catalogueTarget + ".paths"
    std::string bytes;
    std::string reason;
};
// The most bytes a paths file of a catalogue of catalogueBytes can need, with room to spare: each text of the
// catalogue is written in it once at most, beside a few varints and the unshared rest of a path for each of its
// books (a real one takes about 33 bytes a book, where a book's line takes at least 5): 1 MiB and 32 bytes for
// every byte of the catalogue, and never more than 2 GiB. What is larger was not written for this catalogue.
std::size_t pathsFileLimit(std::uint64_t catalogueBytes);
// Reads the paths file beside the catalogue whose file (links followed) is catalogueTarget, no more than limit
// bytes of it: a larger one is TooLarge, a read that finds no memory for it Unreadable with that reason.
PathsFileRead readPathsFile(const std::string& catalogueTarget, std::size_t limit);
// The same for a paths file kept elsewhere, under its own name.
PathsFileRead readPathsFileNamed(const std::string& name, std::size_t limit);

// The stamp of the catalogue text a paths file was written with, as its header tells (the rest unchecked); none
// for bytes that are not a paths file of this format.
std::optional<CatalogueStamp> pathsFileStamp(std::string_view bytes);

} // namespace vellora
