// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/PathsFile.h"

#include "ContentHash.h"
#include "ParallelWork.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueText.h"
#include "files/FileDescriptor.h"
#include "files/LinkTarget.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

constexpr char kMagic[] = "VLRPATHS";
// Version 2 is written; version 1, the same layout before paths could name archive members, still reads.
constexpr std::uint32_t kVersion = 2;
constexpr std::uint32_t kOldestVersion = 1;
constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kTrailerSize = 8;
// Below this many siblings a comparison of every pair is cheaper than a table of their hashes.
constexpr std::size_t kPairwiseSiblings = 8;

void putU32(char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>(value >> (8 * i));
}

void putU64(char* at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<char>(value >> (8 * i));
}

std::uint64_t getU64(const char* at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(at[i]);
    return value;
}

std::uint32_t getU32(const char* at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(at[i]);
    return value;
}

// Bytes appended through a pointer, room made ahead in large steps and never filled before it is written: an
// entry is a few varints and a few bytes, and a string's own push_back (or a resize that zeroes the room) costs
// more than writing them.
class Buffer
{
public:
    std::string_view view() const { return {m_bytes.get(), m_size}; }
    std::size_t size() const { return m_size; }
    void release()
    {
        m_bytes.reset();
        m_size = m_capacity = 0;
    }

    // Room for size more bytes, as many varints, and then some.
    void reserve(std::size_t size)
    {
        if (m_capacity - m_size >= size + 64)
            return;
        const std::size_t capacity = std::max(m_capacity * 2, m_size + size + 64 + 4096);
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (m_size > 0)
            std::memcpy(grown.get(), m_bytes.get(), m_size);
        m_bytes = std::move(grown);
        m_capacity = capacity;
    }
    void varint(std::uint64_t value)
    {
        char* at = m_bytes.get() + m_size;
        while (value >= 0x80) {
            *at++ = static_cast<char>((value & 0x7F) | 0x80);
            value >>= 7;
        }
        *at++ = static_cast<char>(value);
        m_size = static_cast<std::size_t>(at - m_bytes.get());
    }
    void bytes(std::string_view run)
    {
        std::memcpy(m_bytes.get() + m_size, run.data(), run.size());
        m_size += run.size();
    }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// Reads varints and byte runs from one section, failing (and staying failed) at anything that runs past its end.
class SectionReader
{
public:
    explicit SectionReader(std::string_view bytes)
        : m_bytes(bytes)
    {
    }
    bool failed() const { return m_failed; }
    bool atEnd() const { return m_at == m_bytes.size(); }
    std::size_t remaining() const { return m_bytes.size() - m_at; }
    std::uint64_t varint()
    {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64 && m_at < m_bytes.size(); shift += 7) {
            const auto byte = static_cast<unsigned char>(m_bytes[m_at++]);
            // The tenth byte may hold only the top bit of 64.
            if (shift == 63 && byte > 1)
                break;
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
        m_failed = true;
        return 0;
    }
    std::string_view take(std::uint64_t size)
    {
        if (m_failed || size > m_bytes.size() - m_at) {
            m_failed = true;
            return {};
        }
        const std::string_view run = m_bytes.substr(m_at, static_cast<std::size_t>(size));
        m_at += static_cast<std::size_t>(size);
        return run;
    }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
    bool m_failed = false;
};

// Whether the file holds text as it is, at any level, told quickly for the texts that hold no byte at or below CR and
// begin with no blank, which are nearly all: false means only that storedText must tell.
bool carriedAsItIs(std::string_view text)
{
    constexpr std::uint64_t kLimit = 0x0E0E0E0E0E0E0E0EULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const auto low = [](std::uint64_t x) { return (x - kLimit) & ~x & kHighs; };
    const std::size_t n = text.size();
    // A lone byte may be the 0x1A that a top-level line cannot hold alone.
    if (n <= 1 || text.front() == ' ' || text.front() == '\t')
        return n == 0;
    if (n < 8) {
        bool carried = true;
        for (const char c : text)
            carried = carried && static_cast<unsigned char>(c) > '\r';
        return carried;
    }
    std::uint64_t any = 0;
    std::uint64_t x;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        std::memcpy(&x, text.data() + i, sizeof x);
        any |= low(x);
    }
    std::memcpy(&x, text.data() + n - 8, sizeof x);
    return (any | low(x)) == 0;
}

// A hash of a text for a table of siblings, which only has to spread them: the length and the first and last eight
// bytes, which for a short text are all of it. Texts of one hash are compared whole.
std::uint64_t siblingHash(std::string_view text)
{
    const std::size_t n = text.size();
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (n >= 8) {
        std::memcpy(&head, text.data(), 8);
        std::memcpy(&tail, text.data() + n - 8, 8);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            head = head << 8 | static_cast<unsigned char>(text[i]);
    }
    const std::uint64_t mixed = (head * 0x9E3779B97F4A7C15ULL) ^ ((tail + n) * 0xC2B2AE3D27D4EB4FULL);
    return mixed ^ (mixed >> 29);
}

// Which of parent's children (at level) hold a text, as the catalogue file holds it, that no sibling holds too:
// unique[row] is set for those. The buffers are kept from one call to the next.
class SiblingComparison
{
public:
    // texts: each child's text as the file holds it, made in nearest where that is not the text itself.
    void compare(const Catalogue& tree, const CatalogueNode* parent, std::size_t level, std::vector<char>& unique,
        std::vector<std::string_view>& texts, std::deque<std::string>& nearest)
    {
        const std::size_t count = tree.childCount(parent);
        unique.assign(count, 1);
        texts.resize(count);
        nearest.clear();
        for (std::size_t row = 0; row < count; ++row) {
            const std::string_view text = (parent ? parent->child(row) : tree.topLevel(row))->text();
            if (carriedAsItIs(text)) {
                texts[row] = text;
                continue;
            }
            const std::string_view stored = storedText(text, static_cast<int>(level), m_scratch);
            texts[row] = stored.data() == text.data() ? stored : std::string_view(nearest.emplace_back(stored));
        }
        if (count < 2)
            return;
        const auto markIfEqual = [&](std::size_t a, std::size_t b) {
            if (texts[a] == texts[b])
                unique[a] = unique[b] = 0;
        };
        if (count <= kPairwiseSiblings) {
            for (std::size_t a = 0; a < count; ++a)
                for (std::size_t b = a + 1; b < count; ++b)
                    markIfEqual(a, b);
            return;
        }
        m_hashes.resize(count);
        for (std::size_t row = 0; row < count; ++row)
            m_hashes[row] = siblingHash(texts[row]);
        markDuplicates(texts, m_hashes, unique);
    }

    // Wide levels (the top level holds every author) through a table of the texts' hashes, given: only texts of
    // one hash are compared. unique must start all set.
    void markDuplicates(
        const std::vector<std::string_view>& texts, const std::vector<std::uint64_t>& hashes, std::vector<char>& unique)
    {
        const std::size_t count = texts.size();
        std::size_t size = 16;
        while (size < count * 2)
            size *= 2;
        m_table.assign(size, kEmpty);
        for (std::size_t row = 0; row < count; ++row) {
            const std::uint64_t hash = hashes[row];
            for (std::size_t slot = hash & (size - 1);; slot = (slot + 1) & (size - 1)) {
                const std::size_t other = m_table[slot];
                if (other == kEmpty) {
                    m_table[slot] = row;
                    break;
                }
                if (hashes[other] == hash && texts[other] == texts[row]) {
                    unique[other] = unique[row] = 0;
                    break;
                }
            }
        }
    }

private:
    static constexpr std::size_t kEmpty = ~std::size_t(0);

    std::vector<std::uint64_t> m_hashes;
    std::vector<std::size_t> m_table;
    std::string m_scratch;
};

// The top level as every chunk of an encoding shares it: each top-level node's text as the file holds it, and
// whether it is unique.
struct TopLevel
{
    std::vector<std::string_view> texts;
    std::vector<std::uint64_t> hashes;
    std::vector<char> unique;
    std::vector<std::deque<std::string>> nearest; // a part's forms of the texts the format does not carry
};

// A depth-first walk that knows the place of the node it is at (its ancestors and itself) and, when asked,
// whether that place is unique. The siblings of a level are compared once, when first asked about. Frames are
// kept when the walk leaves them, for the next level to use their room.
class PlaceWalk
{
public:
    explicit PlaceWalk(const Catalogue& tree)
        : PlaceWalk(tree, 0, tree.topLevelCount(), nullptr)
    {
    }
    // Only the top-level nodes first to last, and their subtrees; top, when given, is their level compared
    // already.
    PlaceWalk(const Catalogue& tree, std::size_t first, std::size_t last, const TopLevel* top)
        : m_tree(tree)
        , m_last(last)
        , m_top(top)
    {
        enter(nullptr);
        m_frames[0].next = first;
    }

    // The next node, or nullptr after the last.
    CatalogueNode* next()
    {
        while (m_depth > 0) {
            Frame& frame = m_frames[m_depth - 1];
            if (frame.next == (m_depth == 1 ? m_last : m_tree.childCount(frame.parent))) {
                --m_depth;
                continue;
            }
            CatalogueNode* node = m_tree.child(frame.parent, frame.next++);
            m_level = m_depth - 1;
            m_place.resize(m_level);
            m_place.push_back(node);
            if (node->hasChildren())
                enter(node);
            return node;
        }
        return nullptr;
    }

    std::size_t level() const { return m_level; }
    // The node's ancestor at level (its own level: the node itself).
    CatalogueNode* onPlace(std::size_t level) const { return m_place[level]; }

    bool placeIsUnique()
    {
        bool unique = true;
        for (std::size_t level = 0; level <= m_level; ++level)
            unique = compared(level).unique[static_cast<std::size_t>(m_place[level]->row())] && unique;
        return unique;
    }
    // The text of the place's node at level as the catalogue file holds it.
    std::string_view storedOnPlace(std::size_t level)
    {
        const Frame& frame = compared(level);
        return (frame.shared ? *frame.shared : frame.texts)[static_cast<std::size_t>(m_place[level]->row())];
    }

private:
    struct Frame
    {
        const CatalogueNode* parent = nullptr;
        std::size_t next = 0;
        bool compared = false;
        // The children's: whether each is unique, their texts as the file holds them, and the forms those are made
        // in; the frame's own, or the top level's shared.
        const char* unique = nullptr;
        std::vector<char> ownUnique;
        const std::vector<std::string_view>* shared = nullptr;
        std::vector<std::string_view> texts;
        std::deque<std::string> nearest;
    };

    Frame& compared(std::size_t level)
    {
        Frame& frame = m_frames[level];
        if (frame.compared)
            return frame;
        if (level == 0 && m_top) {
            frame.unique = m_top->unique.data();
            frame.shared = &m_top->texts;
        } else {
            m_siblings.compare(m_tree, frame.parent, level, frame.ownUnique, frame.texts, frame.nearest);
            frame.unique = frame.ownUnique.data();
            frame.shared = nullptr;
        }
        frame.compared = true;
        return frame;
    }

    void enter(const CatalogueNode* parent)
    {
        if (m_depth == m_frames.size())
            m_frames.emplace_back();
        Frame& frame = m_frames[m_depth++];
        frame.parent = parent;
        frame.next = 0;
        frame.compared = false;
    }

    const Catalogue& m_tree;
    std::size_t m_last;
    std::deque<Frame> m_frames; // a deque, so that a frame's texts never move as the walk goes deeper
    std::size_t m_depth = 0;
    std::vector<CatalogueNode*> m_place;
    std::size_t m_level = 0;
    SiblingComparison m_siblings;
    const TopLevel* m_top = nullptr;
};

std::uint64_t placeHash(std::uint64_t above, std::string_view text)
{
    return combineHashes(above, contentHash(text));
}

struct Header
{
    CatalogueStamp stamp;
    std::uint64_t entries = 0;
    std::string_view places;
    std::string_view paths;
};

// The header of a paths file and its two sections, when the bytes are a whole paths file of this version; the
// trailer's hash is checked too unless the caller has.
bool readHeader(std::string_view bytes, Header& header, bool checkHash = true)
{
    if (bytes.size() < kHeaderSize + kTrailerSize || bytes.compare(0, 8, kMagic) != 0)
        return false;
    const char* at = bytes.data();
    const std::uint32_t version = getU32(at + 8);
    if (version < kOldestVersion || version > kVersion || getU32(at + 12) != kHeaderSize)
        return false;
    const std::size_t body = bytes.size() - kTrailerSize;
    if (checkHash && getU64(at + body) != contentHash(bytes.substr(0, body)))
        return false;
    header.stamp = {getU64(at + 16), getU64(at + 24), getU64(at + 32)};
    header.entries = getU64(at + 40);
    const std::uint64_t places = getU64(at + 48);
    const std::uint64_t paths = getU64(at + 56);
    if (places > body - kHeaderSize || paths != body - kHeaderSize - places)
        return false;
    header.places = bytes.substr(kHeaderSize, static_cast<std::size_t>(places));
    header.paths = bytes.substr(kHeaderSize + static_cast<std::size_t>(places), static_cast<std::size_t>(paths));
    // Every entry takes at least four bytes of places and two of paths.
    return header.entries <= places / 4 && header.entries <= paths / 2;
}

// The entries of the places section, one at a time, each checked against the header and the one before.
class PlaceReader
{
public:
    PlaceReader(std::string_view section, std::uint64_t nodes)
        : m_in(section)
        , m_nodes(nodes)
    {
    }

    // False at the end or at a fault; failed() tells them apart.
    bool next()
    {
        if (m_in.atEnd())
            return false;
        const std::uint64_t gap = m_in.varint();
        const std::uint64_t levelAndUnique = m_in.varint();
        const std::uint64_t shared = m_in.varint();
        const std::uint64_t base = m_first ? 0 : index + 1;
        m_first = false;
        // A node at a level has that many ancestors before it, so no level exceeds its index.
        if (m_in.failed() || gap >= m_nodes || base > m_nodes - 1 - gap || (levelAndUnique >> 1) > base + gap
            || shared > (levelAndUnique >> 1) || shared > texts.size())
            return fail();
        index = base + gap;
        level = static_cast<std::size_t>(levelAndUnique >> 1);
        unique = (levelAndUnique & 1) != 0;
        texts.resize(static_cast<std::size_t>(shared));
        while (texts.size() <= level && !m_in.failed())
            texts.push_back(m_in.take(m_in.varint()));
        return m_in.failed() ? fail() : true;
    }
    bool failed() const { return m_failed; }

    std::uint64_t index = 0;
    std::size_t level = 0;
    bool unique = false;
    std::vector<std::string_view> texts; // the place's, from the top level down

private:
    bool fail()
    {
        m_failed = true;
        return false;
    }

    SectionReader m_in;
    std::uint64_t m_nodes;
    bool m_first = true;
    bool m_failed = false;
};

// Whether node's place holds exactly texts, from the top level down to node.
bool placeHasTexts(const CatalogueNode* node, const std::vector<std::string_view>& texts)
{
    for (std::size_t level = texts.size(); level-- > 0; node = node->parent()) {
        if (!node || node->text() != texts[level])
            return false;
    }
    return node == nullptr;
}

enum class Targets
{
    Found,
    // The file is well formed, but its entries do not fit this tree by index.
    Mismatch,
    Damaged,
};

// The nodes of a tree in depth-first order with their levels, and nothing else.
class DepthFirstCursor
{
public:
    explicit DepthFirstCursor(const Catalogue& tree)
        : m_tree(tree)
    {
        m_stack.emplace_back(nullptr, 0);
    }
    // The next node, or nullptr after the last.
    CatalogueNode* next()
    {
        while (!m_stack.empty()) {
            auto& [parent, row] = m_stack.back();
            if (row == m_tree.childCount(parent)) {
                m_stack.pop_back();
                continue;
            }
            CatalogueNode* node = m_tree.child(parent, row++);
            m_level = m_stack.size() - 1;
            if (node->hasChildren())
                m_stack.emplace_back(node, 0);
            return node;
        }
        return nullptr;
    }
    std::size_t level() const { return m_level; }

private:
    const Catalogue& m_tree;
    std::vector<std::pair<const CatalogueNode*, std::size_t>> m_stack;
    std::size_t m_level = 0;
};

// Each entry's node by its index, when every node there has the entry's level and text.
Targets targetsByIndex(const Catalogue& tree, const Header& header, std::vector<CatalogueNode*>& targets)
{
    DepthFirstCursor walk(tree);
    std::uint64_t at = 0; // the index of the node walk.next() gives next
    PlaceReader entry(header.places, header.stamp.nodes);
    while (entry.next()) {
        CatalogueNode* node = nullptr;
        while (at <= entry.index && (node = walk.next()))
            ++at;
        if (!node || walk.level() != entry.level || node->text() != entry.texts[entry.level])
            return Targets::Mismatch;
        targets.push_back(node);
    }
    return entry.failed() ? Targets::Damaged : Targets::Found;
}

// Each entry's node by its place, where the place is unique in both trees.
Targets targetsByPlace(const Catalogue& tree, const Header& header, std::vector<CatalogueNode*>& targets)
{
    // The nodes of unique places by the hash of their place; a hash that two of them share finds neither.
    std::vector<std::pair<std::uint64_t, CatalogueNode*>> byHash;
    byHash.reserve(tree.nodeCount());
    std::vector<std::uint64_t> hashes;
    PlaceWalk walk(tree);
    while (CatalogueNode* node = walk.next()) {
        hashes.resize(walk.level());
        hashes.push_back(placeHash(walk.level() ? hashes.back() : 0, node->text()));
        if (walk.placeIsUnique())
            byHash.emplace_back(hashes.back(), node);
    }
    std::sort(byHash.begin(), byHash.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto find = [&byHash](std::uint64_t hash) -> CatalogueNode* {
        const auto it = std::lower_bound(byHash.begin(), byHash.end(), hash,
            [](const auto& entry, std::uint64_t value) { return entry.first < value; });
        if (it == byHash.end() || it->first != hash || (it + 1 != byHash.end() && (it + 1)->first == hash))
            return nullptr;
        return it->second;
    };

    PlaceReader entry(header.places, header.stamp.nodes);
    while (entry.next()) {
        CatalogueNode* found = nullptr;
        if (entry.unique) {
            std::uint64_t hash = 0;
            for (const std::string_view text : entry.texts)
                hash = placeHash(hash, text);
            found = find(hash);
            // The hash only points the way: the place's texts decide.
            if (found && !placeHasTexts(found, entry.texts))
                found = nullptr;
        }
        targets.push_back(found);
    }
    return entry.failed() ? Targets::Damaged : Targets::Found;
}

// Paths decoded one after another from the front-coded paths section.
class PathReader
{
public:
    explicit PathReader(std::string_view section)
        : m_in(section)
    {
    }
    // The next path, valid until the next call; false at a fault.
    bool next(std::string_view& path)
    {
        const std::uint64_t shared = m_in.varint();
        const std::uint64_t rest = m_in.varint();
        if (m_in.failed() || shared > m_path.size())
            return false;
        const std::string_view bytes = m_in.take(rest);
        if (m_in.failed())
            return false;
        m_path.resize(static_cast<std::size_t>(shared));
        m_path.append(bytes);
        path = m_path;
        return true;
    }

private:
    SectionReader m_in;
    std::string m_path;
};

// Whether the paths section holds exactly entries well-formed paths.
bool pathsAreWhole(std::string_view section, std::uint64_t entries)
{
    SectionReader in(section);
    std::uint64_t previous = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t shared = in.varint();
        const std::uint64_t rest = in.varint();
        if (in.failed() || shared > previous)
            return false;
        in.take(rest);
        if (in.failed())
            return false;
        previous = shared + rest;
    }
    return in.atEnd();
}

// The paths file's entries of the top-level nodes of a part of the top level and their subtrees, as encodePaths
// writes them, but for what the entry before the part decides: the first entry's gap (kept here as its index from
// the part's first node) and its path's front coding, which encodePaths writes when it joins the parts. So the
// file has the same bytes however the top level is shared out.
struct EncodedPart
{
    Buffer places; // from the first entry's level on
    Buffer paths; // from the second entry on
    std::size_t entries = 0;
    std::uint64_t nodes = 0; // in the part
    std::uint64_t firstIndex = 0; // of its first entry, from its first node
    std::uint64_t lastIndex = 0; // of its last entry, from its first node
    std::string_view firstPath; // the tree's own bytes, which stay while the file is made
    std::string_view lastPath;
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

        const std::string_view path = node->path();
        if (m_part.entries == 0) {
            m_part.firstPath = path;
        } else {
            const std::string_view previous = m_part.lastPath;
            const std::size_t limit = std::min(path.size(), previous.size());
            const std::size_t common = static_cast<std::size_t>(
                std::mismatch(path.begin(), path.begin() + limit, previous.begin()).first - path.begin());
            Buffer& paths = m_part.paths;
            paths.reserve(20 + path.size() - common);
            paths.varint(common);
            paths.varint(path.size() - common);
            paths.bytes(path.substr(common));
        }
        m_part.lastPath = path;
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

// The length of the bytes that a and b begin with alike.
std::size_t commonPrefix(std::string_view a, std::string_view b)
{
    const std::size_t limit = std::min(a.size(), b.size());
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + limit, b.begin()).first - a.begin());
}

std::size_t varintSize(std::uint64_t value)
{
    std::size_t size = 1;
    for (; value >= 0x80; value >>= 7)
        ++size;
    return size;
}

char* writeVarint(char* at, std::uint64_t value)
{
    while (value >= 0x80) {
        *at++ = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *at++ = static_cast<char>(value);
    return at;
}

// Below this many nodes the file is made on the calling thread alone.
constexpr std::size_t kSharedFrom = 100000;

// How each part's first entry is coded against the entry before it, and where the part's bytes go: worked out part
// by part in order, for the parts given early and again for the whole file, so the two agree byte for byte.
struct Joint
{
    std::uint64_t gap = 0;
    std::size_t common = 0;
    std::size_t placesAt = 0;
    std::size_t pathsAt = 0;
};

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
            joint.common = commonPrefix(e.firstPath, m_previousPath);
            const std::size_t rest = e.firstPath.size() - joint.common;
            placesSize += varintSize(joint.gap) + e.places.size();
            pathsSize += varintSize(joint.common) + varintSize(rest) + rest + e.paths.size();
            m_previousIndex = m_base + e.lastIndex;
            m_previousPath = e.lastPath;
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
    std::string_view m_previousPath;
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
    const std::size_t tops = tree.topLevelCount();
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
            const std::size_t rest = e.firstPath.size() - joint.common;
            paths = writeVarint(paths, joint.common);
            paths = writeVarint(paths, rest);
            std::memcpy(paths, e.firstPath.data() + joint.common, rest);
            if (e.paths.size() > 0)
                std::memcpy(paths + rest, e.paths.view().data(), e.paths.size());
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

void sealPaths(PathsText& text, const CatalogueStamp& catalogue)
{
    char* const out = text.bytes.get();
    putU64(out + 16, catalogue.size);
    putU64(out + 24, catalogue.hash);
    putU64(out + 32, catalogue.nodes);
    putU64(out + text.size, contentHash(text.view()));
    text.size += kTrailerSize;
}

bool isWholePathsFile(std::string_view bytes)
{
    Header header;
    return readHeader(bytes, header) && pathsAreWhole(header.paths, header.entries);
}

PathsLoad applyPaths(Catalogue& tree, const CatalogueStamp& loaded, std::string_view bytes)
{
    return applyWholePaths(tree, loaded, bytes, isWholePathsFile(bytes));
}

PathsLoad applyWholePaths(Catalogue& tree, const CatalogueStamp& loaded, std::string_view bytes, bool whole)
{
    PathsLoad result;
    result.from = PathsLoad::From::Damaged;
    Header header;
    if (!whole || !readHeader(bytes, header, false))
        return result;

    std::vector<CatalogueNode*> targets;
    targets.reserve(static_cast<std::size_t>(header.entries));
    Targets found = Targets::Mismatch;
    if (header.stamp == loaded && loaded.nodes == tree.nodeCount()) {
        found = targetsByIndex(tree, header, targets);
        result.from = PathsLoad::From::Stamp;
    }
    if (found == Targets::Mismatch) {
        targets.clear();
        found = targetsByPlace(tree, header, targets);
        result.from = PathsLoad::From::Places;
    }
    if (found != Targets::Found || targets.size() != header.entries) {
        result.from = PathsLoad::From::Damaged;
        return result;
    }

    SectionReader in(header.paths);
    std::string path;
    for (CatalogueNode* target : targets) {
        const std::uint64_t shared = in.varint();
        const std::uint64_t rest = in.varint();
        path.resize(static_cast<std::size_t>(shared));
        path.append(in.take(rest));
        if (target) {
            tree.setPath(target, path);
            ++result.attached;
        } else {
            ++result.dropped;
        }
    }
    return result;
}

struct PathsFeed::Reading
{
    Reading(const Header& header)
        : entry(header.places, header.stamp.nodes)
        , paths(header.paths)
        , nodes(header.stamp.nodes)
        , entries(header.entries)
    {
    }
    PlaceReader entry;
    PathReader paths;
    std::uint64_t nodes;
    std::uint64_t entries; // as the header counts them, which the places section must hold exactly
};

PathsFeed::PathsFeed(std::string_view bytes, const CatalogueStamp& loading, std::function<bool()> whole)
    : m_whole(std::move(whole))
{
    Header header;
    if (!readHeader(bytes, header, false) || header.stamp.size != loading.size || header.stamp.hash != loading.hash)
        return;
    m_reading = std::make_unique<Reading>(header);
    advance();
}

PathsFeed::~PathsFeed() = default;

void PathsFeed::advance()
{
    if (m_reading->entry.next())
        m_next = m_reading->entry.index;
    else if (m_reading->entry.failed())
        stop();
    else
        m_next = kNone;
}

bool PathsFeed::take(std::size_t level, std::string_view text, std::string_view& path)
{
    const PlaceReader& entry = m_reading->entry;
    if (stopped() || level != entry.level || text != entry.texts[level] || !m_reading->paths.next(path)) {
        stop();
        return false;
    }
    ++m_given;
    advance();
    return true;
}

bool PathsFeed::finish(std::uint64_t nodes)
{
    m_finished = true;
    if (!m_reading || stopped() || m_next != kNone || nodes != m_reading->nodes || m_given != m_reading->entries
        || !m_whole()) {
        stop();
        return false;
    }
    return true;
}

std::optional<CatalogueStamp> pathsFileStamp(std::string_view bytes)
{
    Header header;
    if (!readHeader(bytes, header, false))
        return std::nullopt;
    return header.stamp;
}

PathsFileRead readPathsFile(const std::string& catalogueTarget)
{
    return readPathsFileNamed(catalogueTarget + kPathsSuffix);
}

PathsFileRead readPathsFileNamed(const std::string& name)
{
    PathsFileRead read;
    read.name = name;
    const FollowedName followed = followLinks(read.name);
    if (!followed.unsafeLink.empty()) {
        read.status = PathsFileRead::Status::UnsafeLink;
        read.reason = "the link " + followed.unsafeLink + " is not followed";
        return read;
    }
    const auto unreadable = [&read](int error) {
        read.status = PathsFileRead::Status::Unreadable;
        read.reason = std::error_code(error, std::generic_category()).message();
        return read;
    };
    if (followed.error)
        return unreadable(followed.error);
    struct stat info;
    if (::stat(followed.target.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) // nothing there: no such name, or a file where its directory would be
            return read;
        return unreadable(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        read.status = PathsFileRead::Status::NotRegularFile;
        return read;
    }
    FileDescriptor fd(::open(followed.target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen())
        return unreadable(errno);
    if (::fstat(fd.get(), &info) != 0)
        return unreadable(errno);
    read.bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == read.bytes.size())
            read.bytes.resize(read.bytes.size() * 2);
        const ssize_t got = ::read(fd.get(), read.bytes.data() + filled, read.bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return unreadable(errno);
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    read.bytes.resize(filled);
    read.status = PathsFileRead::Status::Read;
    return read;
}

} // namespace vellora
