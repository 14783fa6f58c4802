// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recognition/RecognitionSettings.h"

#include <array>
#include <cstddef>
#include <string>

namespace vellora {

class TextModeReader;

// The byte that ReadTextLine appends for each byte of the file. Which of the code conversions applies
// depends only on the HTML flag and the settings, so it is settled once per file, not once per byte. Under
// TitleEncoding::Auto the bytes are kept as they are: the texts are converted once their code page is known.
using ConversionTable = std::array<unsigned char, 256>;

const ConversionTable& conversionTableFor(bool htmlMode, const RecognitionSettings& settings);

// The first character that is not a space, tab or line end (nor, in HTML mode, inside a tag or a less-than
// sign), already taken from the reader. EndOfFile at the end.
int SkipBlanks(TextModeReader& reader, bool htmlMode);

// As SkipBlanks, but a line end is returned rather than passed over; a tag is still passed over whole,
// also when it spans line ends.
int SkipLineBlanks(TextModeReader& reader, bool htmlMode);

// The most that one line of a book yields. Without a bound a file with no line end (a sparse file of many
// gigabytes, say) would become one text as large as itself, and a failed allocation would end the whole
// import; no real author or title comes near this.
constexpr std::size_t MaxLineBytes = 64 * 1024;

// The rest of the line that begins with first (a character a skipper has just returned), converted by table,
// with tags dropped in HTML mode. The line end that stops it is consumed. Nothing is trimmed. Only the first
// MaxLineBytes bytes that would be appended are kept; the rest of a longer line is passed over.
std::string ReadTextLine(TextModeReader& reader, int first, bool htmlMode, const ConversionTable& table);

} // namespace vellora
