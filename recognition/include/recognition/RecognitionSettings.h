// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace vellora {

enum class TitleOrder
{
    AuthorFirst,
    NameFirst,
    Automatic,
    // As Automatic, and also the forms its rules leave whole: initials kept in the author's name by the dot
    // split, an author and a title on either side of a dash in a one-line head, and, for a file whose head is
    // no text, the author and title that its name gives.
    Smart
};
enum class HtmlDetection
{
    Off,
    AnyTag,
    HtmlPrefix,
    HtmlTag
};
enum class TitleEncoding
{
    Dos,
    Windows,
    Koi8r,
    // The code page guessed for each file from its head, UTF-8 among them; HTML files too.
    Auto
};

// The user's recognition options, taken as they stand when a file is begun.
struct RecognitionSettings
{
    TitleOrder titleOrder = TitleOrder::Automatic;
    HtmlDetection htmlDetection = HtmlDetection::HtmlTag;
    TitleEncoding titleEncoding = TitleEncoding::Dos;
    bool htmlAlwaysWindows = true;

    bool operator==(const RecognitionSettings&) const = default;
};

} // namespace vellora
