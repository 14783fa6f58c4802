#pragma once

#include <string>

namespace vellora {

class Catalogue;

// The catalogue file: one line per node, depth first, one TAB per level, the text's raw bytes, CR LF after
// every line. Paths are not stored. Both operations hold an advisory exclusive flock on the file while they
// run, and fail as "in use" when another process holds one. Failures are CatalogueErrors.

// Replaces the whole tree by the file's nodes. A file that cannot be opened or read leaves the tree as it was;
// a line indented too deep stops the load and keeps the nodes read before it.
void LoadCatalogue(Catalogue& tree, const std::string& fileName);

// Writes the whole tree to the file through a temporary file beside it, so that a failed save leaves the old
// file whole. A text the format cannot carry is written in the nearest form that loads back as the same node:
// cut at its first NUL, CR and LF written as spaces, leading TABs and SPACEs dropped, and a top-level text
// that is then the lone byte 0x1A (which loading would skip) followed by a space.
void SaveCatalogue(const Catalogue& tree, const std::string& fileName);

} // namespace vellora
