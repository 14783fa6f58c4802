// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace vellora {
class Catalogue;
}

namespace vellora::bench {

// Where the tree's bytes go (nodes, texts, paths, child lists, indexes, the pool's slack), beside the resident
// size measured for it, one line each.
void printMemoryUse(const Catalogue& tree, double residentMiB);

} // namespace vellora::bench
