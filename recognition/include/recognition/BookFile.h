// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recognition/BookRecognition.h"

#include <functional>
#include <string>

namespace vellora {

class BookHead;

// Takes each book of a file as it is recognised: its texts and its path, which for a book inside an archive is the
// archive's path and the member's name (formats/MemberPath.h).
using FoundBooks = std::function<void(BookTitle&& book, std::string&& path)>;

// Every book the file at path holds, by its content: a ZIP archive holding META-INF/container.xml is one EPUB
// book; any other archive one book per regular member, each recognised as a file is (an archive inside an archive
// is not opened), or one "Empty" entry when it holds none; any other file is one book, as recogniseBook finds it.
// An archive that cannot be read is one "Dead" entry (under TitleOrder::Smart, filed by its name as a head that
// holds no text is), and so is each member that cannot be inflated (encrypted, damaged), with the archive's path
// and member. Only a bounded head of each member is inflated. Each book goes to
// sink as soon as it is recognised, on this thread; stop is asked between members too, and a stopped reading
// throws RecognitionStopped after the books handed on so far. OutOfDescriptors, as for recogniseBook, only before
// any book is handed on.
void recogniseBooks(const std::string& path, const RecognitionSettings& settings, const FoundBooks& sink,
    PathType type = PathType::Unknown, const RecognitionStop& stop = {});
// The same for a file whose head has been read already (BookHead::read); closes the head.
void recogniseBooks(const std::string& path, BookHead& head, const RecognitionSettings& settings, const FoundBooks& sink,
    const RecognitionStop& stop = {});

} // namespace vellora
