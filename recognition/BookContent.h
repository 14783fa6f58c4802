// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recognition/BookFile.h"

#include <optional>
#include <string>
#include <string_view>

namespace vellora {

class TextModeReader;

// The texts of the head of an open reader by the layout rules of text and HTML files; special entries name
// shownPath. Closes the reader.
BookTitle recogniseHead(
    TextModeReader& reader, const std::string& shownPath, const RecognitionSettings& settings, std::size_t* bytesRead);

// The book of an FB2 head (a FictionBook root), read raw from the reader's start; nothing for any other file, and
// the reader is left as it was. An FB2 whose title-info cannot be read gets the last name component of shownPath
// as its title.
std::optional<BookTitle> recogniseFb2(TextModeReader& reader, std::string_view shownPath);

// The books of the ZIP archive at path (see recogniseBooks).
void recogniseArchive(
    const std::string& path, const RecognitionSettings& settings, const RecognitionStop& stop, const FoundBooks& sink);

// A special entry: author, no series, shownPath (UTF-8) as the title.
BookTitle specialEntry(const char* author, std::string_view shownPath);

} // namespace vellora
