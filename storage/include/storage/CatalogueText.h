// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/PathFolders.h"
#include "files/ByteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vellora {

class Catalogue;

// The bytes of a catalogue file and the tree they stand for, without the file: the work between the one read of a
// load and the one write of a save (see CatalogueFile.h for the format and its reading rules).

// Paths handed to the nodes of a parse as it makes them, so that a catalogue and the paths saved with it load in one
// pass: each node is made with its path in the same block as its text, instead of being made and then given it.
// The parse offers a node to take() when its index among the nodes, in the order of their lines, is next().
class NodePathFeed
{
public:
    // A path as a feed gives it: its folder, which the feed holds, and the name after it, as PathFolders.h cuts a
    // path.
    struct Path
    {
        const PathFolder* folder = nullptr;
        std::string_view name;
    };

    static constexpr std::uint64_t kNone = ~std::uint64_t {0};

    virtual ~NodePathFeed() = default;
    // The index of the next node that takes a path; kNone after the last, and once the feed has stopped.
    std::uint64_t next() const { return m_next; }
    // The path of the node at next(), which has level and text (as its line holds it). False when that node is not
    // the one the feed has the path of, or the feed's own bytes are at fault: the feed then stops. The path's
    // folder and bytes stay valid until the next call.
    virtual bool take(std::size_t level, std::string_view text, Path& path) = 0;
    // Called once the parse has made all nodes, nodes of them: false when they are not the nodes the feed was
    // made for (it has paths left, or the number differs). The feed then stops too.
    virtual bool finish(std::uint64_t nodes) = 0;
    // Whether take() or finish() refused.
    bool stopped() const { return m_stopped; }

protected:
    void stop()
    {
        m_next = kNone;
        m_stopped = true;
    }
    std::uint64_t m_next = kNone;

private:
    bool m_stopped = false;
};

// Replaces the whole tree by the nodes of bytes, as one reset for observers. A line indented too deep, a node that
// cannot be made, or bytes after a NUL other than more NULs stop it with a CatalogueError of kind PartLoaded; the
// nodes made before stay (with the paths feed gave them). A feed that stops leaves no path in the tree: the text is
// then parsed again without it.
void parseCatalogueText(Catalogue& tree, std::string_view bytes, NodePathFeed* feed = nullptr);

// The whole text of a tree, in one buffer. Throws std::bad_alloc.
struct CatalogueText
{
    ByteBuffer bytes;
    std::size_t size = 0;

    std::string_view view() const { return {bytes.data(), size}; }
};
CatalogueText formatCatalogueText(const Catalogue& tree);

// The text a node's line holds once saved: text itself where the format carries it, otherwise its nearest form
// (see CatalogueFile::save), made in scratch.
std::string_view storedText(std::string_view text, int level, std::string& scratch);

} // namespace vellora
