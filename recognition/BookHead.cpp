// SPDX-License-Identifier: GPL-3.0-or-later

#include "recognition/BookHead.h"

#include "BookContent.h"
#include "TextModeReader.h"

namespace vellora {

BookHead::BookHead()
    : m_reader(std::make_unique<TextModeReader>())
{
}

BookHead::~BookHead() = default;

std::chrono::steady_clock::duration BookHead::read(const std::string& path, PathType type)
{
    const auto start = std::chrono::steady_clock::now();
    m_book.reset();
    if (!m_reader->open(path, type))
        return std::chrono::steady_clock::now() - start;
    m_reader->readFirstBuffer();
    const auto waited = std::chrono::steady_clock::now() - start;
    // Parsed on the thread that read the head, so that a library of FB2 books costs its importing thread no more
    // than one of text files.
    m_book = recogniseFb2(*m_reader, path);
    if (m_book)
        m_reader->close();
    return waited;
}

void BookHead::clear()
{
    m_book.reset();
    m_reader->close();
}

bool BookHead::isOpen() const
{
    return m_reader->isOpen();
}

int BookHead::descriptorShortage() const
{
    return m_reader->descriptorShortage();
}

std::string_view BookHead::firstBuffer() const
{
    return m_reader->firstBuffer();
}

} // namespace vellora
