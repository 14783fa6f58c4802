// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

namespace vellora {

class CatalogueNode;

// The two orders in which siblings can be sorted. Both return negative, zero or positive like memcmp.

// Name order: the root collation of ICU (tertiary strength, small letters first) over the text with the
// hyphen-like bytes removed, so that "co-op" sorts among the "coop"s; where that ties, the text with fewer
// removed bytes comes first, then the whole texts decide by unsigned bytes. Zero only for equal texts.
int CompareByName(const CatalogueNode& a, const CatalogueNode& b);
int compareNames(std::string_view a, std::string_view b);

// A byte string whose memcmp order (shorter first on a common prefix) is exactly compareNames' order, so a
// sort can compute each text's key once instead of collating on every comparison.
std::string nameSortKey(std::string_view text);

// Ordinal order of the paths when both nodes have one, else of the texts: exactly -1, 0 or 1. On a level that
// mixes nodes with and without paths this is not a consistent order: it can run in a circle.
int CompareByFileName(const CatalogueNode& a, const CatalogueNode& b);

} // namespace vellora
