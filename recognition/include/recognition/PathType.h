// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace vellora {

// What the caller already knows of a path before a book file is opened there.
enum class PathType
{
    Unknown,
    RegularFile, // a directory listing has just seen a regular file there
};

} // namespace vellora
