// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/CatalogueText.h"

#include "NodeLinks.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"
#include "threads/ParallelWork.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellora {

namespace {

using Kind = CatalogueError::Kind;

constexpr char kLevelError[] = "Invalid item level assignment";
constexpr char kFormatError[] = "Invalid stream format";
constexpr char kCannotInsert[] = "Unable to insert an item";

const char* findOrEnd(const char* from, const char* end, char byte)
{
    const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
    return found ? static_cast<const char*>(found) : end;
}

// A bit for each CR or LF among the 16 bytes at p, the first byte's in bit 0.
inline std::uint32_t lineEndBits(const char* p)
{
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ends
        = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(ends));
#else
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= std::uint32_t {p[i] == '\r' || p[i] == '\n'} << i;
    return bits;
#endif
}

// Calls line(start, stop) for every line of [begin, end), its end left out, until it returns false. A line ends at
// a CR, an LF, or a CR followed by an LF (one end); an LF followed by a CR is two ends. Bytes after the last end
// make one more line, and an end at the very end of the text makes none. The text is searched 16 bytes at a time
// and each end found is taken from a bit mask: lines are short, and a search per line would cost more in its
// set-up and in mispredicted branches than the bytes it reads.
template<typename Line> void forEachLine(const char* begin, const char* end, Line&& line)
{
    const char* start = begin;
    const auto ended = [&](const char* at) {
        if (at < start)
            return true; // the LF of a CR LF that has been taken as one end
        if (!line(start, at))
            return false;
        start = at + 1;
        if (*at == '\r' && start < end && *start == '\n')
            ++start;
        return true;
    };
    const char* p = begin;
    for (; end - p >= 16; p += 16) {
        for (std::uint32_t bits = lineEndBits(p); bits != 0; bits &= bits - 1) {
            if (!ended(p + std::countr_zero(bits)))
                return;
        }
    }
    for (; p < end; ++p) {
        if ((*p == '\r' || *p == '\n') && !ended(p))
            return;
    }
    if (start < end)
        line(start, end);
}

// A line that makes a node: how deep it is indented and its text.
struct NodeLine
{
    std::size_t indent;
    std::string_view text;
};

// False for the lines that make no node: a lone 0x1A is the old end-of-file mark of DOS editors.
bool nodeLine(const char* start, const char* stop, NodeLine& line)
{
    if (stop - start == 1 && *start == '\x1A')
        return false;
    const char* text = start;
    while (text < stop && (*text == '\t' || *text == ' '))
        ++text;
    line.indent = static_cast<std::size_t>(text - start);
    line.text = std::string_view(text, static_cast<std::size_t>(stop - text));
    return true;
}

// The level a line's node takes, given the level of the node before (none: the first line); false for a line
// indented too deep. A first line indented by one still starts the top level.
bool levelOf(std::size_t indent, const std::size_t* previousLevel, std::size_t& level)
{
    if (!previousLevel) {
        level = 0;
        return indent <= 1;
    }
    level = indent;
    return indent <= *previousLevel + 1;
}

} // namespace

// Makes the nodes of a load straight into the tree, in the order of their lines, with none of append's bookkeeping:
// no observer hears of them (the load is one reset) and no lookup index is kept. The children of a node are
// gathered while its subtree is being read and become its list once the subtree has ended, in a block of exactly
// their number: lists grown one child at a time would leave room unused in most of them and copy them as they grow.
class CatalogueBuilder
{
public:
    explicit CatalogueBuilder(Catalogue& tree)
        : m_tree(tree)
    {
    }
    CatalogueBuilder(const CatalogueBuilder&) = delete;
    CatalogueBuilder& operator=(const CatalogueBuilder&) = delete;

    // Whatever happens, every node made so far ends up in the tree, in its place.
    ~CatalogueBuilder() { finishDeeperThan(0); }

    // The node of the next line, at level (at most one deeper than the node before: the caller checks), with path
    // when one is given. Throws std::bad_alloc with the node not made.
    void add(std::size_t level, std::string_view text, const NodePathFeed::Path* path = nullptr)
    {
        finishDeeperThan(level + 1);
        if (Catalogue::nodeCreationFails())
            throw std::bad_alloc();
        if (m_pending.size() <= level) {
            m_pending.resize(level + 1);
            m_lastAtLevel.resize(level + 1);
        }
        std::vector<CatalogueNode*>& siblings = m_pending[level];
        if (siblings.size() == UINT32_MAX)
            throw std::bad_alloc();
        std::unique_ptr<CatalogueNode> node(
            level == 0 ? new (CatalogueNode::TopLevelPlace {}) CatalogueNode : new CatalogueNode);
        if (path) {
            node->m_text.assign(text, *path->folder, path->name);
            m_tree.m_mayHavePaths = true;
        } else {
            node->m_text.initialize(text);
        }
        node->setOwner(level == 0 ? m_tree.m_root.get() : m_lastAtLevel[level - 1]);
        node->m_row = static_cast<std::uint32_t>(siblings.size());
        siblings.push_back(node.get());
        m_lastAtLevel[level] = node.release();
        ++m_tree.m_nodeCount;
        m_depth = level + 1;
    }

private:
    // The subtrees of the nodes at levels from and deeper have ended: each gets the children gathered for it.
    void finishDeeperThan(std::size_t from)
    {
        for (; m_depth > from; --m_depth) {
            std::vector<CatalogueNode*>& children = m_pending[m_depth - 1];
            if (children.empty())
                continue;
            CatalogueNode* parent = m_depth == 1 ? m_tree.m_root.get() : m_lastAtLevel[m_depth - 2];
            try {
                parent->m_children.adopt(children.data(), children.size());
            } catch (const std::bad_alloc&) {
                // Without room for the list these nodes cannot stay; the load reports that it did not end whole.
                for (CatalogueNode* child : children) {
                    m_tree.m_nodeCount -= subtreeSize(*child);
                    delete child;
                }
            }
            children.clear();
        }
    }

    Catalogue& m_tree;
    // m_pending[k]: the children gathered so far for the node last made at level k - 1 (for k = 0, the top level),
    // owned here until they become its list. m_lastAtLevel[k]: the node last made at level k.
    std::vector<std::vector<CatalogueNode*>> m_pending;
    std::vector<CatalogueNode*> m_lastAtLevel;
    std::size_t m_depth = 0; // the levels with gathered children
};

namespace {

void buildTree(Catalogue& tree, const char* begin, const char* end, NodePathFeed* feed)
{
    CatalogueBuilder builder(tree);
    bool first = true;
    std::size_t previousLevel = 0;
    bool tooDeep = false;
    std::uint64_t index = 0;
    std::uint64_t withPath = feed ? feed->next() : NodePathFeed::kNone;
    forEachLine(begin, end, [&](const char* start, const char* stop) {
        NodeLine line;
        if (!nodeLine(start, stop, line))
            return true;
        std::size_t level = 0;
        if (!levelOf(line.indent, first ? nullptr : &previousLevel, level)) {
            tooDeep = true;
            return false;
        }
        NodePathFeed::Path path;
        if (index++ == withPath && feed->take(level, line.text, path)) {
            withPath = feed->next();
            builder.add(level, line.text, &path);
        } else {
            if (feed && feed->stopped())
                return false; // parsed again without it
            builder.add(level, line.text);
        }
        first = false;
        previousLevel = level;
        return true;
    });
    if (tooDeep)
        throw CatalogueError(kLevelError);
}

bool isCarried(std::string_view text, bool topLevel)
{
    if (text.empty())
        return true;
    if (text.front() == '\t' || text.front() == ' ')
        return false;
    // One compare finds the few bytes at or below CR, and only those need the exact test.
    bool low = false;
    for (const char c : text)
        low |= static_cast<unsigned char>(c) <= '\r';
    if (low) {
        for (const char c : text) {
            if (c == '\r' || c == '\n' || c == '\0')
                return false;
        }
    }
    // Below the top level the line starts with a TAB, so it is not the lone 0x1A that loading skips.
    return !(topLevel && text.size() == 1 && text.front() == '\x1A');
}

void appendNearestForm(std::string& out, std::string_view text, bool topLevel)
{
    text = text.substr(0, text.find('\0'));
    std::size_t start = 0;
    // CR and LF become spaces before the leading blanks go, so a text that began with a line end loses it too.
    while (start < text.size()
        && (text[start] == '\t' || text[start] == ' ' || text[start] == '\r' || text[start] == '\n'))
        ++start;
    const std::size_t from = out.size();
    for (std::size_t i = start; i < text.size(); ++i)
        out.push_back(text[i] == '\r' || text[i] == '\n' ? ' ' : text[i]);
    if (topLevel && out.size() - from == 1 && out.back() == '\x1A')
        out.push_back(' ');
}

// Every node, depth first, with its level: a node, then its children's subtrees in order. An explicit stack of the
// lists on the way down, each as the place in its children reached so far, so that any depth works and a step to
// the next node is one pointer.
// Only the top-level nodes of rows [first, last) are walked, with their subtrees.
template<typename Visit> void walkDepthFirst(const Catalogue& tree, std::size_t first, std::size_t last, Visit&& visit)
{
    using Owned = ChildList::Owned;
    struct Step
    {
        const Owned* next;
        const Owned* end;
    };
    std::vector<Step> path;
    for (std::size_t row = first; row < last; ++row) {
        const CatalogueNode* top = tree.topLevel(row);
        visit(*top, 0);
        if (!top->hasChildren())
            continue;
        path.push_back({top->children().begin(), top->children().end()});
        while (!path.empty()) {
            Step& step = path.back();
            if (step.next == step.end) {
                path.pop_back();
                continue;
            }
            const CatalogueNode* node = (step.next++)->get();
            visit(*node, path.size());
            if (node->hasChildren())
                path.push_back({node->children().begin(), node->children().end()});
        }
    }
}

} // namespace

std::string_view storedText(std::string_view text, int level, std::string& scratch)
{
    if (isCarried(text, level == 0))
        return text;
    scratch.clear();
    appendNearestForm(scratch, text, level == 0);
    return scratch;
}

void parseCatalogueText(Catalogue& tree, std::string_view bytes, NodePathFeed* feed)
{
    const char* begin = bytes.data();
    const char* const fileEnd = begin + bytes.size();
    const char* end = findOrEnd(begin, fileEnd, '\0');

    Catalogue::ResetScope reset(tree);
    tree.clear();
    try {
        if (feed) {
            buildTree(tree, begin, end, feed);
            if (!feed->stopped())
                feed->finish(tree.nodeCount());
            if (feed->stopped()) {
                tree.clear();
                buildTree(tree, begin, end, nullptr);
            }
        } else {
            buildTree(tree, begin, end, nullptr);
        }
    } catch (const std::bad_alloc&) {
        throw CatalogueError(kCannotInsert, Kind::PartLoaded);
    } catch (const CatalogueError& error) {
        throw CatalogueError(error.what(), Kind::PartLoaded, error.reason());
    }
    // The text ends at the first NUL, but a save never writes one: bytes after it other than more NULs (the
    // padding a crash may leave) are data that this load did not take in.
    if (std::any_of(end, fileEnd, [](char c) { return c != '\0'; }))
        throw CatalogueError(kFormatError, Kind::PartLoaded);
}

// Writes a tree's lines one after another into a buffer with room for kSlack bytes past the last one, so that
// indents and short texts go in whole words: what a word writes past a line's end the next line overwrites.
class CatalogueWriter
{
public:
    static constexpr std::size_t kSlack = 16;

    static char* writeLine(char* out, const CatalogueNode& node, std::size_t level, std::string& nearest)
    {
        char* const start = out;
        if (level <= 8) {
            constexpr std::uint64_t kTabs = 0x0909090909090909ULL;
            std::memcpy(out, &kTabs, sizeof kTabs);
        } else {
            std::memset(out, '\t', level);
        }
        out += level;
        const std::string_view text = node.text();
        // The bytes are tested where they are read, not where they were just written: a load from a store still on
        // its way costs more than the test.
        bool low;
        if (node.m_text.inPlace()) {
            std::uint64_t words[2];
            std::memcpy(words, node.m_text.bytes(), sizeof words);
            std::memcpy(out, words, sizeof words);
            low = holdsLowByte(words, text.size());
        } else {
            low = holdsLowByte(text.data(), text.size());
            if (!text.empty())
                std::memcpy(out, text.data(), text.size());
        }
        if (low || (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            || (level == 0 && text.size() == 1 && text.front() == '\x1A')) {
            if (!isCarried(text, level == 0)) {
                nearest.clear();
                appendNearestForm(nearest, text, level == 0);
                out = start + level;
                std::memcpy(out, nearest.data(), nearest.size());
                out += nearest.size();
                *out++ = '\r';
                *out++ = '\n';
                return out;
            }
        }
        out += text.size();
        *out++ = '\r';
        *out++ = '\n';
        return out;
    }

private:
    // Whether any byte of x is below 0x0E, where CR, LF and NUL lie: (x - 0x0E..) & ~x & 0x80.. is non-zero exactly
    // when one is.
    static std::uint64_t lowBytes(std::uint64_t x)
    {
        constexpr std::uint64_t kLimit = 0x0E0E0E0E0E0E0E0EULL;
        constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
        return (x - kLimit) & ~x & kHighs;
    }

    // The same for the first n of the 16 bytes in words, a text kept in place.
    static bool holdsLowByte(const std::uint64_t (&words)[2], std::size_t n)
    {
        if constexpr (std::endian::native != std::endian::little) {
            return holdsLowByte(reinterpret_cast<const char*>(words), n);
        } else {
            // The bytes past n are made 0xFF, which is not low.
            const auto past = [](std::size_t kept) { return kept >= 8 ? 0 : ~std::uint64_t {0} << (8 * kept); };
            return (lowBytes(words[0] | past(n)) | lowBytes(words[1] | past(n > 8 ? n - 8 : 0))) != 0;
        }
    }

    // The same for any n bytes at p: eight at a time, the last eight overlapping the ones before.
    static bool holdsLowByte(const char* p, std::size_t n)
    {
        if (n < 8) {
            bool low = false;
            for (std::size_t i = 0; i < n; ++i)
                low |= static_cast<unsigned char>(p[i]) < 0x0E;
            return low;
        }
        std::uint64_t any = 0;
        std::uint64_t x;
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            std::memcpy(&x, p + i, sizeof x);
            any |= lowBytes(x);
        }
        std::memcpy(&x, p + n - 8, sizeof x);
        return (any | lowBytes(x)) != 0;
    }
};

namespace {

// The text of the top-level nodes of rows [first, last) and their subtrees, into a buffer sized by a guess at its
// length (a walk to measure it first would cost as much again) and grown if the guess was short.
CatalogueText formatRows(const Catalogue& tree, std::size_t first, std::size_t last, std::size_t guess)
{
    ByteBuffer bytes(guess + CatalogueWriter::kSlack);
    char* out = bytes.data();
    char* limit = bytes.data() + bytes.capacity() - CatalogueWriter::kSlack;
    std::string nearest;
    walkDepthFirst(tree, first, last, [&](const CatalogueNode& node, std::size_t level) {
        // + 3: CR LF, and the space that a lone 0x1A may need; otherwise the nearest form of a text is never longer.
        const std::size_t need = level + node.text().size() + 3;
        if (static_cast<std::size_t>(limit - out) < need) {
            const auto used = static_cast<std::size_t>(out - bytes.data());
            ByteBuffer grown(std::max(bytes.capacity() * 2, used + need + CatalogueWriter::kSlack));
            std::memcpy(grown.data(), bytes.data(), used);
            bytes = std::move(grown);
            out = bytes.data() + used;
            limit = bytes.data() + bytes.capacity() - CatalogueWriter::kSlack;
        }
        out = CatalogueWriter::writeLine(out, node, level, nearest);
    });
    const auto size = static_cast<std::size_t>(out - bytes.data());
    return CatalogueText {std::move(bytes), size};
}

// A typical line is some 16 bytes; the rare catalogue with longer ones grows its buffers.
constexpr std::size_t kGuessPerLine = 24;
// Below this many nodes the text is made on the calling thread alone.
constexpr std::size_t kSharedFrom = 100000;

} // namespace

CatalogueText formatCatalogueText(const Catalogue& tree)
{
    const std::size_t top = tree.topLevelCount();
    const std::size_t parts = tree.nodeCount() < kSharedFrom ? 1 : std::min<std::size_t>(top, 4 * parallelThreads(top));
    if (parts <= 1)
        return formatRows(tree, 0, top, tree.nodeCount() * kGuessPerLine + 4096);

    // Formatting is most of a save's work beside the system's own, and reads the tree only: parts of the top level
    // are formatted on the pool's workers (more parts than threads, since subtrees differ in size), then copied into
    // one buffer, also in parallel.
    std::vector<CatalogueText> texts(parts);
    const auto bounds = [top, parts](std::size_t part) { return top * part / parts; };
    runInParallel(parts, [&](std::size_t part) {
        const std::size_t first = bounds(part);
        const std::size_t last = bounds(part + 1);
        texts[part] = formatRows(tree, first, last, (last - first) * tree.nodeCount() / top * kGuessPerLine + 4096);
    });
    std::vector<std::size_t> offsets(parts + 1, 0);
    for (std::size_t part = 0; part < parts; ++part)
        offsets[part + 1] = offsets[part] + texts[part].size;
    CatalogueText whole {ByteBuffer(offsets[parts] + CatalogueWriter::kSlack), offsets[parts]};
    runInParallel(parts, [&](std::size_t part) {
        if (texts[part].size > 0)
            std::memcpy(whole.bytes.data() + offsets[part], texts[part].bytes.data(), texts[part].size);
        texts[part] = CatalogueText {};
    });
    return whole;
}

} // namespace vellora
