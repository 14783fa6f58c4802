#pragma once

#include "recognition/BookTitle.h"
#include "recognition/PathType.h"
#include "recognition/RecognitionSettings.h"

#include <cstddef>
#include <string>

namespace vellora {

// Reads the head of the file at path and yields its author, series and title in code page 1251. Never fails:
// a file that cannot be opened yields the author "Dead", an empty one the author "Empty", both with the path
// (converted from UTF-8) as the title. bytesRead, when given, receives what the reader took from the file.
BookTitle recogniseBook(const std::string& path, const RecognitionSettings& settings, std::size_t* bytesRead = nullptr,
    PathType type = PathType::Unknown);

class BookHead;

// The same for a book whose head has been read already (or found unreadable) at path; reads on from there as far
// as recognition needs, and closes the head.
BookTitle recogniseBook(
    const std::string& path, BookHead& head, const RecognitionSettings& settings, std::size_t* bytesRead = nullptr);

} // namespace vellora
