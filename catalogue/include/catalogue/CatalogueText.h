#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vellora {

class Catalogue;

// The bytes of a catalogue file and the tree they stand for, without the file: the work between the one read of a
// load and the one write of a save (see CatalogueFile.h for the format and its reading rules).

// Replaces the whole tree by the nodes of bytes, as one reset for observers. A line indented too deep, a node that
// cannot be made, or bytes after a NUL other than more NULs stop it with a CatalogueError of kind PartLoaded; the
// nodes made before stay.
void parseCatalogueText(Catalogue& tree, std::string_view bytes);

// The whole text of a tree, in one buffer. Throws std::bad_alloc.
struct CatalogueText
{
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};
CatalogueText formatCatalogueText(const Catalogue& tree);

// The text a node's line holds once saved: text itself where the format carries it, otherwise its nearest form
// (see CatalogueFile::save), made in scratch.
std::string_view storedText(std::string_view text, int level, std::string& scratch);

} // namespace vellora
