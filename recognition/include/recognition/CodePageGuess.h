// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "text/CodePage.h"

#include <optional>
#include <string_view>

namespace vellora {

// The code page, among 866, 1251, KOI8-R and UTF-8, in which the head of a book is most likely written; nothing
// when the head holds no byte to tell them by (all ASCII reads the same in each).
//
// A UTF-8 byte order mark at the start means UTF-8. In an HTML head (htmlMode) a charset given in a tag that
// names one of the four decides. Otherwise each reading of the bytes is scored by how likely its pairs of
// Russian letters (and of letter cases) are, a byte that is not well-formed UTF-8 counting heavily against
// UTF-8, and the likeliest wins. Reading stops as soon as one reading is far enough ahead, so a long head costs
// no more than a few lines of it.
std::optional<CodePage> guessCodePage(std::string_view head, bool htmlMode);

// The code page that a charset in one of the tags of head's first 1024 bytes names, when it names one of the four
// (as a browser would heed it, the HTML standard asking a page to declare it there).
std::optional<CodePage> declaredCharset(std::string_view head);

} // namespace vellora
