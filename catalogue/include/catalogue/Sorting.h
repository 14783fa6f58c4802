// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace vellora {

class Catalogue;
class CatalogueNode;

using NodeComparison = int (*)(const CatalogueNode&, const CatalogueNode&);

// Reorders the children of parent (nullptr: the top level) by compare; deeper levels keep their order and
// every subtree moves with its node. Any comparison is accepted, also one that is not a consistent order:
// the sort still ends and keeps every node. Siblings that compare equal keep their order.
void SortLevel(Catalogue& tree, CatalogueNode* parent, NodeComparison compare);

// SortLevel on the top level and on every node that has children, reported to observers as one layout change.
void SortTree(Catalogue& tree, NodeComparison compare);

} // namespace vellora
