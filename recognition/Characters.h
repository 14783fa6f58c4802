// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace vellora::characters {

// The byte values that scanning and recognition test; a book file's bytes are compared as they stand.
constexpr int Space = 0x20;
constexpr int Tab = 0x09;
constexpr int LineEnd = 0x0A;
constexpr int TagOpen = 0x3C;
constexpr int TagClose = 0x3E;
constexpr char FullStop = '.';
constexpr char DoubleQuote = '"';

} // namespace vellora::characters
