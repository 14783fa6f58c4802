// SPDX-License-Identifier: GPL-3.0-or-later

#include "TextScanner.h"

#include "Characters.h"
#include "CodeTables.h"
#include "TextModeReader.h"

namespace vellora {

namespace {

using namespace characters;

bool isSpaceOrTab(int c)
{
    return c == Space || c == Tab;
}

// Takes characters up to and including the greater-than sign; a tag left open swallows the rest of the file.
void skipTagBody(TextModeReader& reader)
{
    int c;
    do {
        c = reader.next();
    } while (c != TagClose && c != TextModeReader::EndOfFile);
}

template<bool StopAtLineEnd> int skip(TextModeReader& reader, bool htmlMode)
{
    int c = reader.next();
    for (;;) {
        if (isSpaceOrTab(c) || (!StopAtLineEnd && c == LineEnd)) {
            c = reader.next();
        } else if (htmlMode && c == TagOpen) {
            skipTagBody(reader);
            c = reader.next();
        } else {
            return c;
        }
    }
}

} // namespace

namespace {

ConversionTable identityTable()
{
    ConversionTable table;
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<unsigned char>(b);
    return table;
}

ConversionTable koiToWinTable()
{
    ConversionTable table;
    for (int b = 0; b < 256; ++b)
        table[b] = DosToWin[KoiToDos[b]];
    return table;
}

} // namespace

const ConversionTable& conversionTableFor(bool htmlMode, const RecognitionSettings& settings)
{
    // Only three tables exist; they are built once, not for every file.
    static const ConversionTable identity = identityTable();
    static const ConversionTable koiToWin = koiToWinTable();
    if (settings.titleEncoding == TitleEncoding::Auto)
        return identity;
    if ((htmlMode && settings.htmlAlwaysWindows) || settings.titleEncoding == TitleEncoding::Windows)
        return identity;
    if (settings.titleEncoding == TitleEncoding::Dos)
        return DosToWin;
    return koiToWin;
}

int SkipBlanks(TextModeReader& reader, bool htmlMode)
{
    return skip<false>(reader, htmlMode);
}

int SkipLineBlanks(TextModeReader& reader, bool htmlMode)
{
    return skip<true>(reader, htmlMode);
}

std::string ReadTextLine(TextModeReader& reader, int first, bool htmlMode, const ConversionTable& table)
{
    std::string text;
    // The tag state belongs to this line only: a tag still open at the line end drops the rest of this line,
    // and the next line starts outside any tag.
    bool inTag = false;
    for (int c = first; c != LineEnd && c != TextModeReader::EndOfFile; c = reader.next()) {
        if (text.size() == MaxLineBytes) {
            // c is not kept, nor anything else the line holds, tags and all, up to and including its line end.
            reader.skipPastLineEnd();
            break;
        }
        if (htmlMode) {
            if (inTag) {
                inTag = c != TagClose;
                continue;
            }
            if (c == TagOpen) {
                inTag = true;
                continue;
            }
        }
        text.push_back(static_cast<char>(table[static_cast<unsigned char>(c)]));
    }
    return text;
}

} // namespace vellora
