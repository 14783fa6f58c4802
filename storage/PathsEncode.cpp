// SPDX-License-Identifier: GPL-3.0-or-later

// The paths file made from a tree: the top level shared out in parts, each part's entries written in one walk on
// a thread, the parts joined, and the places section given early part by part.

#include "storage/PathsFile.h"

#include "PathsCodec.h"
#include "PathsPlaces.h"
#include "catalogue/Catalogue.h"
#include "threads/ParallelWork.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vellora {

using namespace paths;

namespace {

// The paths file's entries of the top-level nodes of a part of the top level and their subtrees, as encodePaths
// writes them, but for what the entry before the part decides: the first entry's gap (kept here as its index from
// the part's first node) and its path's coding, which encodePaths writes when it joins the parts. So the file has
// the same bytes however the top level is shared out.
struct EncodedPart
{
    Buffer places; // from the first entry's level on
    Buffer paths; // from the second entry on
    std::size_t entries = 0;
    std::uint64_t nodes = 0; // in the part
    std::uint64_t firstIndex = 0; // of its first entry, from its first node
    std::uint64_t lastIndex = 0; // of its last entry, from its first node
    std::uint32_t firstFolder = 0; // the tree's folders and names, which stay while the file is made
    std::uint32_t lastFolder = 0;
    std::string_view firstName;
    std::size_t firstTextCommon = 0; // the bytes the first name shares with its entry's text
    std::string_view lastName;
};

// An entry's path as the paths section holds it, against the previous entry's: whether its folder is the previous
// one (and if not, the bytes they share), and whether its name is written against its own text or the previous name,
// whichever it shares more with.
class PathField
{
public:
    PathField(std::uint32_t folder, std::uint32_t previousFolder, std::string_view name, std::size_t textCommon,
        std::string_view previousName)
        : m_name(name)
    {
        if (folder != previousFolder) {
            m_folderBytes = pathFolders::bytesOf(folder);
            m_folderCommon = commonPrefix(m_folderBytes, pathFolders::bytesOf(previousFolder));
            m_folderChanged = true;
        }
        const std::size_t nameCommon = commonPrefix(name, previousName);
        m_fromPrevious = nameCommon > textCommon;
        m_nameCommon = m_fromPrevious ? nameCommon : textCommon;
    }

    std::size_t size() const
    {
        std::size_t size = varintSize(head());
        if (m_folderChanged) {
            const std::size_t rest = m_folderBytes.size() - m_folderCommon;
            size += varintSize(m_folderCommon) + varintSize(rest) + rest;
        }
        const std::size_t rest = m_name.size() - m_nameCommon;
        return size + varintSize(rest) + rest;
    }
    char* write(char* at) const
    {
        at = writeVarint(at, head());
        if (m_folderChanged) {
            at = writeVarint(at, m_folderCommon);
            at = writeRest(at, m_folderBytes, m_folderCommon);
        }
        return writeRest(at, m_name, m_nameCommon);
    }
    void write(Buffer& out) const
    {
        out.reserve(size());
        out.advance(write(out.end()));
    }

private:
    std::uint64_t head() const
    {
        return std::uint64_t {m_nameCommon} << 2 | (m_fromPrevious ? 2 : 0) | (m_folderChanged ? 1 : 0);
    }
    static char* writeRest(char* at, std::string_view bytes, std::size_t common)
    {
        const std::size_t rest = bytes.size() - common;
        at = writeVarint(at, rest);
        if (rest > 0)
            std::memcpy(at, bytes.data() + common, rest);
        return at + rest;
    }

    std::string_view m_folderBytes;
    std::size_t m_folderCommon = 0;
    bool m_folderChanged = false;
    std::string_view m_name;
    std::size_t m_nameCommon = 0;
    bool m_fromPrevious = false;
};

// Writes the entries of one part of the top level in one depth-first walk. Each list of siblings on the way down
// is compared (its texts as the file holds them, which of them are unique) when an entry below it first needs it,
// and only then; a list's frame and its buffers are kept for the next list at that depth.
class PartEncoder
{
public:
    PartEncoder(const Catalogue& tree, const TopLevel& top, EncodedPart& part)
        : m_tree(tree)
        , m_top(top)
        , m_part(part)
    {
    }

    void encode(std::size_t first, std::size_t last)
    {
        const Catalogue& tree = m_tree;
        std::uint64_t index = 0;
        m_depth = 0;
        for (std::size_t row = first; row < last; ++row) {
            const CatalogueNode* top = tree.topLevel(row);
            m_topRow = row;
            visit(top, 0, index++);
            if (!top->hasChildren())
                continue;
            enter(top);
            while (m_depth > 0) {
                Frame& frame = *m_frames[m_depth - 1];
                if (frame.next == frame.end) {
                    --m_depth;
                    continue;
                }
                const CatalogueNode* node = (frame.next++)->get();
                visit(node, m_depth, index++);
                if (node->hasChildren())
                    enter(node);
            }
        }
        m_part.nodes = index;
    }

private:
    using Owned = ChildList::Owned;
    struct Frame
    {
        const CatalogueNode* parent = nullptr;
        const Owned* begin = nullptr;
        const Owned* next = nullptr;
        const Owned* end = nullptr;
        bool compared = false;
        std::vector<char> unique;
        std::vector<std::string_view> texts;
        std::deque<std::string> nearest;
    };

    void enter(const CatalogueNode* parent)
    {
        if (m_depth == m_frames.size())
            m_frames.push_back(std::make_unique<Frame>());
        Frame& frame = *m_frames[m_depth++];
        frame.parent = parent;
        frame.begin = frame.next = parent->children().begin();
        frame.end = parent->children().end();
        frame.compared = false;
    }

    // The row among its siblings of the place's node at level (a frame's: the node it gave last).
    std::size_t rowAt(std::size_t level) const
    {
        if (level == 0)
            return m_topRow;
        const Frame& frame = *m_frames[level - 1];
        return static_cast<std::size_t>(frame.next - 1 - frame.begin);
    }
    const CatalogueNode* nodeAt(std::size_t level) const
    {
        if (level == 0)
            return nullptr; // compared by row: the top-level rows of a part differ
        const Frame& frame = *m_frames[level - 1];
        return (frame.next - 1)->get();
    }
    Frame& compared(std::size_t level)
    {
        Frame& frame = *m_frames[level - 1];
        if (!frame.compared) {
            m_siblings.compare(m_tree, frame.parent, level, frame.unique, frame.texts, frame.nearest);
            frame.compared = true;
        }
        return frame;
    }
    std::string_view storedAt(std::size_t level)
    {
        if (level == 0)
            return m_top.texts[m_topRow];
        return compared(level).texts[rowAt(level)];
    }
    bool uniqueAt(std::size_t level)
    {
        if (level == 0)
            return m_top.unique[m_topRow] != 0;
        return compared(level).unique[rowAt(level)] != 0;
    }

    void visit(const CatalogueNode* node, std::size_t level, std::uint64_t index)
    {
        if (!node->hasPath())
            return;
        // The levels of the place that are the previous entry's: the same top-level row and the same nodes below.
        std::size_t shared = 0;
        if (m_part.entries > 0 && level > 0 && m_previousTop == m_topRow) {
            shared = 1;
            while (shared < level && shared < m_previousPlace.size() && m_previousPlace[shared] == nodeAt(shared))
                ++shared;
        }
        bool unique = true;
        std::size_t textBytes = 0;
        for (std::size_t at = 0; at <= level; ++at) {
            unique = uniqueAt(at) && unique;
            if (at >= shared)
                textBytes += storedAt(at).size() + 10;
        }
        Buffer& places = m_part.places;
        places.reserve(30 + textBytes);
        if (m_part.entries == 0)
            m_part.firstIndex = index;
        else
            places.varint(index - m_part.lastIndex - 1);
        places.varint(level * 2 + (unique ? 1 : 0));
        places.varint(shared);
        for (std::size_t at = shared; at <= level; ++at) {
            const std::string_view text = storedAt(at);
            places.varint(text.size());
            places.bytes(text);
        }
        m_previousTop = m_topRow;
        m_previousPlace.resize(level + 1);
        for (std::size_t at = 1; at <= level; ++at)
            m_previousPlace[at] = nodeAt(at);

        const NodePath path = node->path();
        const std::string_view name = path.name();
        const std::size_t textCommon = commonPrefix(name, storedAt(level));
        if (m_part.entries == 0) {
            m_part.firstFolder = path.folderId();
            m_part.firstName = name;
            m_part.firstTextCommon = textCommon;
        } else {
            PathField(path.folderId(), m_part.lastFolder, name, textCommon, m_part.lastName).write(m_part.paths);
        }
        m_part.lastFolder = path.folderId();
        m_part.lastName = name;
        m_part.lastIndex = index;
        ++m_part.entries;
    }

    const Catalogue& m_tree;
    const TopLevel& m_top;
    EncodedPart& m_part;
    std::vector<std::unique_ptr<Frame>> m_frames; // each in a place of its own, so that its texts never move
    std::size_t m_depth = 0;
    std::size_t m_topRow = 0;
    std::size_t m_previousTop = 0;
    std::vector<const CatalogueNode*> m_previousPlace;
    SiblingComparison m_siblings;
};

// Below this many nodes the file is made on the calling thread alone.
constexpr std::size_t kSharedFrom = 100000;

// How each part's first entry is coded against the entry before it, and where the part's bytes go: worked out part
// by part in order, for the parts given early and again for the whole file, so the two agree byte for byte.
struct Joint
{
    std::uint64_t gap = 0;
    std::uint32_t previousFolder = 0;
    std::string_view previousName;
    std::size_t placesAt = 0;
    std::size_t pathsAt = 0;
};

// A part's first entry's path, coded against the entry before the part.
PathField firstField(const EncodedPart& e, const Joint& joint)
{
    return PathField(e.firstFolder, joint.previousFolder, e.firstName, e.firstTextCommon, joint.previousName);
}

class Joints
{
public:
    Joint next(const EncodedPart& e)
    {
        Joint joint;
        joint.placesAt = placesSize;
        joint.pathsAt = pathsSize;
        if (e.entries > 0) {
            const std::uint64_t index = m_base + e.firstIndex;
            joint.gap = entries == 0 ? index : index - m_previousIndex - 1;
            joint.previousFolder = m_previousFolder;
            joint.previousName = m_previousName;
            placesSize += varintSize(joint.gap) + e.places.size();
            pathsSize += firstField(e, joint).size() + e.paths.size();
            m_previousIndex = m_base + e.lastIndex;
            m_previousFolder = e.lastFolder;
            m_previousName = e.lastName;
            entries += e.entries;
        }
        m_base += e.nodes;
        return joint;
    }

    std::size_t entries = 0;
    std::size_t placesSize = 0;
    std::size_t pathsSize = 0;

private:
    std::uint64_t m_base = 0;
    std::uint64_t m_previousIndex = 0;
    std::uint32_t m_previousFolder = 0; // the first entry's is the empty folder
    std::string_view m_previousName; // and the empty name
};

// Gives the places section to a sink part by part as soon as a part and all parts before it are made: the thread
// that makes the next part to give takes the sink over and gives every made part in order, while the other
// threads go on making theirs.
class EarlyPlaces
{
public:
    EarlyPlaces(const PathsSink& sink, const std::vector<EncodedPart>& encoded)
        : m_sink(sink)
        , m_encoded(encoded)
        , m_made(encoded.size(), false)
        , m_gaps(encoded.size())
    {
    }

    void made(std::size_t part)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_made[part] = true;
        if (m_giving)
            return;
        m_giving = true;
        // Given back on every way out, a sink's throw too, so that the threads still making parts never wait.
        struct Giving
        {
            std::unique_lock<std::mutex>& hold;
            bool& giving;
            ~Giving()
            {
                if (!hold.owns_lock())
                    hold.lock();
                giving = false;
            }
        } giving {hold, m_giving};
        while (m_next < m_made.size() && m_made[m_next]) {
            char* const gap = m_gaps[m_next].data();
            const EncodedPart& e = m_encoded[m_next++];
            hold.unlock();
            const Joint joint = m_joints.next(e);
            if (e.entries > 0) {
                const std::size_t at = kHeaderSize + joint.placesAt;
                const std::size_t gapSize = static_cast<std::size_t>(writeVarint(gap, joint.gap) - gap);
                m_sink(at, {gap, gapSize});
                m_sink(at + gapSize, e.places.view());
            }
            hold.lock();
        }
    }

private:
    const PathsSink& m_sink;
    const std::vector<EncodedPart>& m_encoded;
    std::mutex m_lock;
    std::vector<bool> m_made;
    std::size_t m_next = 0;
    bool m_giving = false;
    Joints m_joints; // only the thread giving uses it
    // Each part's first gap, given as a piece of its own: kept, as every piece given is, until the file is made.
    std::vector<std::array<char, 10>> m_gaps;
};

} // namespace

PathsText encodePaths(const Catalogue& tree, const PathsSink& early)
{
    // A tree none of whose nodes was ever given a path has no entries, and none of its nodes is walked.
    const std::size_t tops = tree.mayHavePaths() ? tree.topLevelCount() : 0;
    const std::size_t parts
        = tree.nodeCount() < kSharedFrom ? 1 : std::max<std::size_t>(1, std::min(tops, 4 * parallelThreads(tops)));
    const auto bounds = [tops, parts](std::size_t part) { return tops * part / parts; };
    // First the top level's texts as the file holds them and their hashes, then every top-level node compared with
    // the others once, then each part's entries: the threads share out the parts twice.
    TopLevel top;
    top.texts.resize(tops);
    top.hashes.resize(tops);
    top.unique.assign(tops, 1);
    top.nearest.resize(parts);
    runInParallel(parts, [&](std::size_t part) {
        std::string scratch;
        for (std::size_t row = bounds(part); row < bounds(part + 1); ++row) {
            const std::string_view text = tree.child(nullptr, row)->text();
            const std::string_view stored = storedText(text, 0, scratch);
            top.texts[row]
                = stored.data() == text.data() ? stored : std::string_view(top.nearest[part].emplace_back(stored));
            top.hashes[row] = siblingHash(top.texts[row]);
        }
    });
    SiblingComparison().markDuplicates(top.texts, top.hashes, top.unique);
    std::vector<EncodedPart> encoded(parts);
    std::optional<EarlyPlaces> places;
    if (early)
        places.emplace(early, encoded);
    runInParallel(parts, [&](std::size_t part) {
        PartEncoder(tree, top, encoded[part]).encode(bounds(part), bounds(part + 1));
        if (places)
            places->made(part);
    });

    std::vector<Joint> joints(parts);
    Joints joined;
    for (std::size_t part = 0; part < parts; ++part)
        joints[part] = joined.next(encoded[part]);
    const std::size_t placesSize = joined.placesSize;
    const std::size_t size = kHeaderSize + placesSize + joined.pathsSize;
    // Not filled first: every byte is written below, the parts each on a thread.
    std::unique_ptr<char[]> bytes(new char[size + kTrailerSize]);
    char* const out = bytes.get();
    runInParallel(parts, [&](std::size_t part) {
        EncodedPart& e = encoded[part];
        const Joint& joint = joints[part];
        if (e.entries > 0) {
            char* places = writeVarint(out + kHeaderSize + joint.placesAt, joint.gap);
            std::memcpy(places, e.places.view().data(), e.places.size());
            char* paths = out + kHeaderSize + placesSize + joint.pathsAt;
            paths = firstField(e, joint).write(paths);
            if (e.paths.size() > 0)
                std::memcpy(paths, e.paths.view().data(), e.paths.size());
        }
    });
    // The paths section too, before the header and trailer, which wait for the catalogue's stamp. The parts'
    // places, given already, stay until then.
    if (early && joined.pathsSize > 0)
        early(kHeaderSize + placesSize, {out + kHeaderSize + placesSize, joined.pathsSize});
    encoded.clear();
    std::memset(out, 0, kHeaderSize);
    std::memcpy(out, kMagic, 8);
    putU32(out + 8, kVersion);
    putU32(out + 12, kHeaderSize);
    putU64(out + 40, joined.entries);
    putU64(out + 48, placesSize);
    putU64(out + 56, joined.pathsSize);
    return {std::move(bytes), size, joined.entries};
}

} // namespace vellora
