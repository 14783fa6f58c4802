// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace vellora {

// The bytes of an XML document in order, as the reader asks for them: up to size bytes into buffer, how many
// were given, 0 at the end, -1 on a read error. Called on the reading thread only, never after the read ends.
using XmlInput = std::function<int(char* buffer, int size)>;

// An input over bytes held in memory.
XmlInput xmlInputOf(std::string_view bytes);

// Whether a head may open an XML document: after an optional byte order mark (UTF-8, UTF-16 either way) and
// white space, a less-than sign. A cheap look before any parse, so that a text file never meets the parser.
bool mayBeXml(std::string_view head);

} // namespace vellora
