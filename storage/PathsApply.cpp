// SPDX-License-Identifier: GPL-3.0-or-later

// The paths file read back into a tree: each entry's node found by its index or by its place, and its path set.

#include "storage/PathsFile.h"

#include "PathsCodec.h"
#include "PathsPlaces.h"
#include "catalogue/Catalogue.h"

#include <algorithm>
#include <new>
#include <memory>
#include <utility>
#include <vector>

namespace vellora {

using namespace paths;

namespace {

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

} // namespace

PathsLoad applyPaths(Catalogue& tree, const CatalogueStamp& loaded, std::string_view bytes)
{
    return applyWholePaths(tree, loaded, bytes, isSealedPathsFile(bytes));
}

PathsLoad applyWholePaths(Catalogue& tree, const CatalogueStamp& loaded, std::string_view bytes, bool sealed)
{
    PathsLoad result;
    result.from = PathsLoad::From::Damaged;
    Header header;
    if (!sealed || !readHeader(bytes, header, false) || !entriesAreWhole(header))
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

    // The file is whole: every entry reads.
    PlaceReader entry(header.places, header.stamp.nodes);
    PathDecoder paths(header.paths, header.version);
    std::string path;
    for (CatalogueNode* target : targets) {
        entry.next();
        paths.next(entry.text());
        if (target) {
            path.clear();
            paths.appendPath(path);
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
        , paths(header.paths, header.version)
        , nodes(header.stamp.nodes)
        , entries(header.entries)
    {
    }
    PlaceReader entry;
    PathDecoder paths;
    PathFolder folder; // the folder of the path given last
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

bool PathsFeed::take(std::size_t level, std::string_view text, Path& path)
{
    const PlaceReader& entry = m_reading->entry;
    PathDecoder& paths = m_reading->paths;
    if (stopped() || level != entry.level || text != entry.text() || !paths.next(entry.text())) {
        stop();
        return false;
    }
    if (paths.folderChanged()) {
        try {
            // The file names each folder once where it changes: where it holds the same bytes again, after
            // another folder, the load makes a second.
            m_reading->folder = PathFolder::adopted(paths.folder());
        } catch (const std::bad_alloc&) {
            stop();
            return false;
        }
    }
    path.folder = &m_reading->folder;
    path.name = paths.name();
    ++m_given;
    advance();
    return true;
}

bool PathsFeed::finish(std::uint64_t nodes)
{
    m_finished = true;
    if (!m_reading || stopped() || m_next != kNone || nodes != m_reading->nodes || m_given != m_reading->entries
        || !m_reading->paths.atEnd() || !m_whole()) {
        stop();
        return false;
    }
    return true;
}

} // namespace vellora
