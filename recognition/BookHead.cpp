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

} // namespace vellora
