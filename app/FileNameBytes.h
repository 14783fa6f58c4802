// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace vellora::app {

// A path of the file system's bytes as text to show or to copy: decoded as the file system's encoding, so a
// byte that is not valid there shows as a replacement character. Never the way back to the file: see
// fileSystemBytes. A book inside an archive shows as the archive's path, "/" and the member's name.
QString shownPath(std::string_view path);

// The file system's own bytes for a name that Qt handed over as text. Qt decodes names lossily (a name that is
// not valid UTF-8 comes back with replacement characters), so encoding the text again may name another file
// or none: each component that does not exist as encoded is looked up among its directory's entries by its
// decoded form. A component found nowhere is kept as encoded.
std::string fileSystemBytes(const QString& path);

} // namespace vellora::app
