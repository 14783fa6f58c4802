// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recognition/BookRecognition.h"
#include "recognition/PathType.h"
#include "recognition/RecognitionSettings.h"

#include <string>

namespace vellora {

class Catalogue;

// Recognises the book at path and files it in tree with one InsertBook call, under the path's own bytes; an
// archive files each of its books so (recogniseBooks), under the archive's path and the member's name. Unreadable and empty files become "Dead" and "Empty" entries; only a catalogue failure escapes, and
// RecognitionStopped when stop ends the reading or OutOfDescriptors when no descriptor was to be had to open the
// file (then nothing is filed).
void AddBookFile(Catalogue& tree, const std::string& path, const RecognitionSettings& settings,
    PathType type = PathType::Unknown, const RecognitionStop& stop = {});

class BookHead;

// The same for a book whose head has been read already at path (BookHead::read); closes the head.
void AddBookFile(Catalogue& tree, const std::string& path, BookHead& head, const RecognitionSettings& settings,
    const RecognitionStop& stop = {});

} // namespace vellora
