// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "import/BookFiling.h"

#include <string>

namespace vellora {
class Catalogue;
}

namespace vellora::cli {

class CommandCheckpoints;
class Progress;
struct Invocation;

// The one place where vellora-cli meets the import. Adds the paths of an add to tree under its settings, mask
// and recursion, counting each book on progress and passing checkpoints' bookAdded; a stop asked for by a signal
// ends it before the next file. An import error propagates, and the books added before it stay. index is given
// what the records of collection indexes came to, on every way out.
void importPaths(Catalogue& tree, const Invocation& invocation, Progress& progress, CommandCheckpoints& checkpoints,
    IndexFilingCounts& index);

// The line that tells what the records of collection indexes came to: new, already there, passed over and why.
std::string indexSummary(const IndexFilingCounts& index);

} // namespace vellora::cli
