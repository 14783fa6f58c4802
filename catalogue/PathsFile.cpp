#include "catalogue/PathsFile.h"

#include "ContentHash.h"
#include "catalogue/Catalogue.h"
#include "files/FileDescriptor.h"
#include "files/LinkTarget.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

constexpr char kMagic[] = "VLRPATHS";
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kTrailerSize = 8;
// Below this many siblings a comparison of every pair is cheaper than sorting their hashes.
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

void putVarint(std::string& out, std::uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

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

// Which of parent's children (at level) hold a text, as the catalogue file holds it, that no sibling holds too.
std::vector<char> uniqueAmongSiblings(const Catalogue& tree, const CatalogueNode* parent, std::size_t level)
{
    const std::size_t count = tree.childCount(parent);
    std::vector<char> unique(count, 1);
    if (count < 2)
        return unique;
    std::deque<std::string> nearest; // the forms of the texts the format does not carry as they are
    std::vector<std::string_view> texts(count);
    std::string scratch;
    for (std::size_t row = 0; row < count; ++row) {
        const std::string_view text = tree.child(parent, row)->text();
        const std::string_view stored = storedText(text, static_cast<int>(level), scratch);
        texts[row] = stored.data() == text.data() ? stored : std::string_view(nearest.emplace_back(stored));
    }
    const auto markIfEqual = [&](std::size_t a, std::size_t b) {
        if (texts[a] == texts[b])
            unique[a] = unique[b] = 0;
    };
    if (count <= kPairwiseSiblings) {
        for (std::size_t a = 0; a < count; ++a)
            for (std::size_t b = a + 1; b < count; ++b)
                markIfEqual(a, b);
        return unique;
    }
    std::vector<std::pair<std::uint64_t, std::size_t>> keyed(count);
    for (std::size_t row = 0; row < count; ++row)
        keyed[row] = {contentHash(texts[row]), row};
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t from = 0; from < count;) {
        std::size_t to = from + 1;
        while (to < count && keyed[to].first == keyed[from].first)
            ++to;
        for (std::size_t a = from; a < to; ++a)
            for (std::size_t b = a + 1; b < to; ++b)
                markIfEqual(keyed[a].second, keyed[b].second);
        from = to;
    }
    return unique;
}

// A depth-first walk that knows the place of the node it is at (its ancestors and itself) and, when asked,
// whether that place is unique. The siblings of a level are compared once, when first asked about.
class PlaceWalk
{
public:
    explicit PlaceWalk(const Catalogue& tree)
        : m_tree(tree)
    {
        m_frames.push_back(Frame {nullptr});
    }

    // The next node, or nullptr after the last.
    CatalogueNode* next()
    {
        while (!m_frames.empty()) {
            Frame& frame = m_frames.back();
            if (frame.next == m_tree.childCount(frame.parent)) {
                m_frames.pop_back();
                continue;
            }
            CatalogueNode* node = m_tree.child(frame.parent, frame.next++);
            m_level = m_frames.size() - 1;
            m_place.resize(m_level);
            m_place.push_back(node);
            if (node->hasChildren())
                m_frames.push_back(Frame {node});
            return node;
        }
        return nullptr;
    }

    std::size_t level() const { return m_level; }
    // The node's ancestor at level (its own level: the node itself).
    CatalogueNode* onPlace(std::size_t level) const { return m_place[level]; }

    bool placeIsUnique()
    {
        for (std::size_t level = 0; level <= m_level; ++level) {
            Frame& frame = m_frames[level];
            if (!frame.compared) {
                frame.unique = uniqueAmongSiblings(m_tree, frame.parent, level);
                frame.compared = true;
            }
            if (!frame.unique[static_cast<std::size_t>(m_place[level]->row())])
                return false;
        }
        return true;
    }

private:
    struct Frame
    {
        explicit Frame(const CatalogueNode* parentNode)
            : parent(parentNode)
        {
        }
        const CatalogueNode* parent;
        std::size_t next = 0;
        std::vector<char> unique;
        bool compared = false;
    };

    const Catalogue& m_tree;
    std::vector<Frame> m_frames;
    std::vector<CatalogueNode*> m_place;
    std::size_t m_level = 0;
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

// The header of a paths file and its two sections, when the bytes are a whole paths file of this version.
bool readHeader(std::string_view bytes, Header& header)
{
    if (bytes.size() < kHeaderSize + kTrailerSize || bytes.compare(0, 8, kMagic) != 0)
        return false;
    const char* at = bytes.data();
    if (getU32(at + 8) != kVersion || getU32(at + 12) != kHeaderSize)
        return false;
    const std::size_t body = bytes.size() - kTrailerSize;
    if (getU64(at + body) != contentHash(bytes.substr(0, body)))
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

// Each entry's node by its index, when every node there has the entry's level and text.
Targets targetsByIndex(const Catalogue& tree, const Header& header, std::vector<CatalogueNode*>& targets)
{
    PlaceWalk walk(tree);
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

} // namespace

PathsText encodePaths(const Catalogue& tree, const CatalogueStamp& catalogue)
{
    std::string out(kHeaderSize, '\0');
    std::string paths;
    std::size_t entries = 0;
    std::uint64_t previousIndex = 0;
    std::vector<const CatalogueNode*> previousPlace;
    std::string_view previousPath;
    std::string scratch;

    PlaceWalk walk(tree);
    std::uint64_t index = 0;
    for (const CatalogueNode* node; (node = walk.next()); ++index) {
        if (!node->hasPath())
            continue;
        const std::size_t level = walk.level();
        std::size_t shared = 0;
        while (shared < level && shared < previousPlace.size() && previousPlace[shared] == walk.onPlace(shared))
            ++shared;
        putVarint(out, entries == 0 ? index : index - previousIndex - 1);
        putVarint(out, level * 2 + (walk.placeIsUnique() ? 1 : 0));
        putVarint(out, shared);
        previousPlace.resize(level + 1);
        for (std::size_t at = 0; at <= level; ++at)
            previousPlace[at] = walk.onPlace(at);
        for (std::size_t at = shared; at <= level; ++at) {
            const std::string_view text = storedText(walk.onPlace(at)->text(), static_cast<int>(at), scratch);
            putVarint(out, text.size());
            out.append(text);
        }

        const std::string_view path = node->path();
        const std::size_t limit = std::min(path.size(), previousPath.size());
        const std::size_t common = static_cast<std::size_t>(
            std::mismatch(path.begin(), path.begin() + limit, previousPath.begin()).first - path.begin());
        putVarint(paths, common);
        putVarint(paths, path.size() - common);
        paths.append(path.substr(common));
        previousPath = path;
        previousIndex = index;
        ++entries;
    }

    const std::size_t placesSize = out.size() - kHeaderSize;
    std::memcpy(out.data(), kMagic, 8);
    putU32(out.data() + 8, kVersion);
    putU32(out.data() + 12, kHeaderSize);
    putU64(out.data() + 16, catalogue.size);
    putU64(out.data() + 24, catalogue.hash);
    putU64(out.data() + 32, catalogue.nodes);
    putU64(out.data() + 40, entries);
    putU64(out.data() + 48, placesSize);
    putU64(out.data() + 56, paths.size());
    out.append(paths);
    std::string().swap(paths);
    char trailer[kTrailerSize];
    putU64(trailer, contentHash(out));
    out.append(trailer, kTrailerSize);
    return {std::move(out), entries};
}

PathsLoad applyPaths(Catalogue& tree, const CatalogueStamp& loaded, std::string_view bytes)
{
    PathsLoad result;
    result.from = PathsLoad::From::Damaged;
    Header header;
    if (!readHeader(bytes, header) || !pathsAreWhole(header.paths, header.entries))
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

bool isWholePathsFile(std::string_view bytes)
{
    Header header;
    return readHeader(bytes, header) && pathsAreWhole(header.paths, header.entries);
}

PathsFileRead readPathsFile(const std::string& catalogueTarget)
{
    PathsFileRead read;
    read.name = catalogueTarget + kPathsSuffix;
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
        if (errno == ENOENT)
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
