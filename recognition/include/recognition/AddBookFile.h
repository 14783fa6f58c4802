#pragma once

#include "recognition/PathType.h"
#include "recognition/RecognitionSettings.h"

#include <string>

namespace vellora {

class Catalogue;

// Recognises the book at path and files it in tree with exactly one InsertBook call, under the path's own
// bytes. Unreadable and empty files become "Dead" and "Empty" entries; only a catalogue failure escapes.
void AddBookFile(
    Catalogue& tree, const std::string& path, const RecognitionSettings& settings, PathType type = PathType::Unknown);

} // namespace vellora
