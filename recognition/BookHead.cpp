// SPDX-License-Identifier: GPL-3.0-or-later

#include "recognition/BookHead.h"

#include "TextModeReader.h"

namespace vellora {

BookHead::BookHead()
    : m_reader(std::make_unique<TextModeReader>())
{
}

BookHead::~BookHead() = default;

void BookHead::read(const std::string& path, PathType type)
{
    if (m_reader->open(path, type))
        m_reader->readFirstBuffer();
}

void BookHead::clear()
{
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
