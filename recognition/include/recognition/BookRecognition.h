// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recognition/BookTitle.h"
#include "recognition/PathType.h"
#include "recognition/RecognitionSettings.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vellora {

// Asked, on the recognising thread, before each read of a book beyond its first 4 KiB buffer (never for a book
// whose head fits in it): true stops the recognition of that book there.
using RecognitionStop = std::function<bool()>;

// Thrown by recogniseBook when its stop said so: the book is left unrecognised, and its file has been closed.
class RecognitionStopped : public std::exception
{
public:
    const char* what() const noexcept override { return "the reading of a book was stopped"; }
};

// Thrown by recogniseBook when the book could not be opened only because no file descriptor was to be had
// (EMFILE or ENFILE): that says nothing of the file, so it is no "Dead" book. The caller may free descriptors
// and try again; the message names the path and the system's reason.
class OutOfDescriptors : public std::system_error
{
public:
    OutOfDescriptors(int error, const std::string& path)
        : std::system_error(error, std::generic_category(), path)
    {
    }
};

// Reads the head of the file at path and yields its author, series and title in code page 1251. It reads only as
// far as recognition needs, and never more than 1 MiB of one file (TextModeReader::ReadLimit), whatever its size
// says: beyond that the file counts as ended. A file that cannot be opened yields the author "Dead", an empty one
// the author "Empty", both with the path (converted from UTF-8) as the title. Only a stop (RecognitionStopped)
// and a want of descriptors (OutOfDescriptors) end it otherwise. bytesRead, when given, receives what the reader
// took from the file.
BookTitle recogniseBook(const std::string& path, const RecognitionSettings& settings, std::size_t* bytesRead = nullptr,
    PathType type = PathType::Unknown, const RecognitionStop& stop = {});

class BookHead;

// The same for a book whose head has been read already (or found unreadable) at path; reads on from there as far
// as recognition needs, and closes the head, also when it is stopped.
BookTitle recogniseBook(const std::string& path, BookHead& head, const RecognitionSettings& settings,
    std::size_t* bytesRead = nullptr, const RecognitionStop& stop = {});

// Whether the automatic guess (guessCodePage) reads the head of a book (its first buffer) in another code page
// than the one settings read it in: a sign that the fixed code page garbles it. None when settings guess the
// code page anyway, or the head holds nothing to guess by (all ASCII). HTML is told by the head's first bytes as
// recognition tells it. Costs one guess, which stops within a few lines of the head.
std::optional<bool> readInAnotherCodePage(std::string_view head, const RecognitionSettings& settings);

} // namespace vellora
