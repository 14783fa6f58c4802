// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recognition/BookTitle.h"
#include "recognition/PathType.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vellora {

class TextModeReader;

// A book file opened and its first buffer read before its recognition, on whatever thread: the two steps that
// recognition always takes first, done early so that an import can wait for many disks reads at once. Reading
// goes on from there when recognition wants more, so no byte is read twice. Not shared between threads: it is
// handed from the thread that reads it to the one that recognises it.
class BookHead
{
public:
    BookHead();
    ~BookHead();
    BookHead(const BookHead&) = delete;
    BookHead& operator=(const BookHead&) = delete;

    // Opens path under the reader's rules (a pipe, socket or device is never opened; nothing blocks) and reads
    // its first buffer. A path that cannot be opened leaves the head closed, and recognition calls it "Dead",
    // unless that was for want of a descriptor. An FB2 book, whose texts do not depend on the settings, is read
    // whole here and closed: book() then holds it. Returns how long the opening and the first read took, the
    // parsing after them aside: what waiting for the disk cost.
    std::chrono::steady_clock::duration read(const std::string& path, PathType type);
    // The book read with the head, if read() could tell it by the head alone.
    std::optional<BookTitle>& book() { return m_book; }
    // Closes the file and forgets the buffer; the head can be read again.
    void clear();
    // The file is open: it holds a descriptor until clear() or its recognition.
    bool isOpen() const;
    // EMFILE or ENFILE when read() could not open the file only for want of a descriptor (recognition then
    // throws OutOfDescriptors rather than call it "Dead"), else 0.
    int descriptorShortage() const;

    TextModeReader& reader() { return *m_reader; }
    // The first buffer read, while the head is open and recognition has not read on.
    std::string_view firstBuffer() const;

private:
    std::unique_ptr<TextModeReader> m_reader;
    std::optional<BookTitle> m_book;
};

} // namespace vellora
