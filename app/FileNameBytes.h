#pragma once

#include <QString>

#include <string>

namespace vellora::app {

// The file system's own bytes for a name that Qt handed over as text. Qt decodes names lossily (a name that is
// not valid UTF-8 comes back with replacement characters), so encoding the text again may name another file
// or none: each component that does not exist as encoded is looked up among its directory's entries by its
// decoded form. A component found nowhere is kept as encoded.
std::string fileSystemBytes(const QString& path);

} // namespace vellora::app
