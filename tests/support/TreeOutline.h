// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/Catalogue.h"

#include <string>

namespace vellora::test {

// The tree as text: one line per node, depth first, a TAB per level, the text, and with withPaths the path in
// brackets on nodes that have one. The sequence of levels fixes every node's parent and place, so two trees
// with equal outlines have the same shape and texts.
inline std::string outline(const Catalogue& tree, bool withPaths = false)
{
    std::string out;
    tree.forEachDepthFirst([&](const CatalogueNode& node, int level) {
        out.append(static_cast<std::size_t>(level), '\t');
        out += node.text();
        if (withPaths && node.hasPath()) {
            out += " [";
            out += node.path().str();
            out += ']';
        }
        out += '\n';
    });
    return out;
}

} // namespace vellora::test
