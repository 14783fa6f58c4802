// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

namespace vellora {

// Writes bytes over the whole of the file open as fd and cuts it where they end, then syncs it. The space the
// new text needs is reserved before a byte is written, so a full disk fails with the old text whole; it is
// written in pieces, each one a SaveStep::PieceWritten of name. Throws CatalogueError "Stream write error".
void writeInPlace(int fd, std::string_view bytes, const std::string& name);

// writeInPlace, telling in touched whether a byte of the old text may have been overwritten when it throws.
void writeOver(int fd, std::string_view bytes, const std::string& name, bool& touched);

} // namespace vellora
