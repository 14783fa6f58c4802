// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recognition/BookTitle.h"
#include "text/CodePage.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vellora {

// Where a line divides into an author (the bytes before headEnd) and a title (the bytes from restStart), as byte
// offsets into the line as it was read. The line's characters are judged in its code page, but the offsets fall
// on ASCII bytes (a full stop, a space), so the two parts can be cut from the raw bytes and converted apart.
struct HeadSplit
{
    std::size_t headEnd = 0;
    std::size_t restStart = 0;
};

// The dot split with initials kept in the name: a full stop right after one capital letter (Latin or Cyrillic)
// that opens the line or follows a space or another initial's full stop ends an initial, not the author. The
// first full stop that ends no initial splits as the plain dot split does (only when a space follows, and no
// later stop is tried). A line whose full stops all end initials splits after its last initial, that full stop
// kept in the head, when those initials follow a word ("Surname A.B. Title") and a space and a title follow them;
// initials that open the line are the start of a name, and such a line stays whole. The rest may be empty only
// in the plain form ("Title.  ").
std::optional<HeadSplit> initialsDotSplit(std::string_view line, CodePage page);

// The first " - " or " — " of the line, when one to three capitalised words or initials ("Bunin", "I.A.",
// "Saltykov-Shchedrin") stand before it and a title follows it; the head loses the spaces before the dash.
std::optional<HeadSplit> dashSplit(std::string_view line, CodePage page);

// A file's head that is no text: its first 512 bytes hold a zero byte, or more than one byte in twenty is a
// control byte other than tab, CR, LF, form feed and 0x1A.
bool holdsNoText(std::string_view head);

// The author and title that the file name of path gives (its last component, without an extension), in 1251:
// by the initials dot split, else by the dash split, else the whole name is the title under the author "Unknown".
// A name in UTF-8 is converted from it; one that is not well-formed UTF-8 is taken in the code page it looks to
// be in.
BookTitle titleFromFileName(std::string_view path);

} // namespace vellora
