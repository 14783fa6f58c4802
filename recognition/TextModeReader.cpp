// SPDX-License-Identifier: GPL-3.0-or-later

#include "TextModeReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

constexpr unsigned char EndOfFileMark = 0x1A;

} // namespace

TextModeReader::~TextModeReader()
{
    close();
}

bool TextModeReader::open(const std::string& path, PathType type)
{
    // The C API would stop at a zero byte and open some other file than the one named.
    if (path.find('\0') != std::string::npos) {
        close();
        return false;
    }
    return open(path.c_str(), type);
}

bool TextModeReader::open(const char* path, PathType type)
{
    close();
    m_descriptorShortage = 0;
    if (!path)
        return false;
    // A pipe, socket or device is turned away before open(): opening one is not harmless (a pipe's writer
    // wakes up, a tape device rewinds).
    struct stat info;
    if (type != PathType::RegularFile && (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)))
        return false;

    // O_NONBLOCK because the path may have been replaced by a pipe since it was looked at: a pipe without a writer
    // must not block the open, nor a read.
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE)
            m_descriptorShortage = errno;
        return false;
    }
    m_fd = fd;
    m_bytesRead = 0;
    m_sizeAtOpen = 0;
    m_verified = false;
    m_stopped = false;
    // A file a listing has just seen as regular is trusted for its first buffer, which is all that most book
    // heads need: that spares an fstat per file of a large import. Before anything beyond it is read, verify()
    // makes sure, so that a device swapped in meanwhile can never be read without end.
    if (type != PathType::RegularFile && !verify()) {
        close();
        return false;
    }
    return true;
}

void TextModeReader::open(ByteSource& source)
{
    close();
    m_descriptorShortage = 0;
    m_source = &source;
    m_bytesRead = 0;
    m_stopped = false;
}

std::size_t TextModeReader::readRaw(std::uint64_t offset, char* out, std::size_t n)
{
    std::size_t got = 0;
    if (m_source) {
        got = m_source->readAt(offset, out, n);
    } else if (m_fd >= 0) {
        while (got < n) {
            const ssize_t count = ::pread(m_fd, out + got, n - got, static_cast<off_t>(offset + got));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            got += static_cast<std::size_t>(count);
        }
    }
    m_bytesRead += got;
    return got;
}

bool TextModeReader::verify()
{
    // A source is no file: nothing to look at, and a short read is its end.
    if (m_source)
        return true;
    struct stat info;
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    m_sizeAtOpen = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    m_verified = true;
    return true;
}

void TextModeReader::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_source = nullptr;
    m_sizeAtOpen = 0;
    m_verified = false;
    m_stop = nullptr;
    resetState();
}

void TextModeReader::resetState()
{
    m_pos = 0;
    m_end = 0;
    m_bufferOffset = 0;
    m_fileOffset = 0;
    m_finalBuffer = false;
    m_bufferValid = false;
}

bool TextModeReader::fillBuffer()
{
    m_pos = 0;
    m_end = 0;
    m_bufferValid = false;
    m_bufferOffset = m_fileOffset;
    if (!isOpen() || m_bytesRead >= ReadLimit || (m_fileOffset > 0 && !m_verified && !verify())
        || (m_sizeAtOpen > 0 && m_fileOffset >= m_sizeAtOpen)) {
        m_finalBuffer = true;
        return false;
    }
    if (m_bytesRead > 0 && m_stop && *m_stop && (*m_stop)()) {
        m_stopped = true;
        m_finalBuffer = true;
        return false;
    }

    // pread keeps the file position ours, so a rewind needs no lseek.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(BufferSize, ReadLimit - m_bytesRead));
    ssize_t count;
    if (m_source) {
        count = static_cast<ssize_t>(m_source->readAt(m_fileOffset, reinterpret_cast<char*>(m_buffer), wanted));
    } else {
        do {
            count = ::pread(m_fd, m_buffer, wanted, static_cast<off_t>(m_fileOffset));
        } while (count < 0 && errno == EINTR);
    }
    if (count <= 0) {
        m_finalBuffer = true;
        return false;
    }

    const auto got = static_cast<std::size_t>(count);
    m_bytesRead += got;
    m_fileOffset += got;
    m_bufferValid = true;
    m_end = got;
    // Cutting the buffer at the first 0x1A leaves next() only the CR test, and keeps the cut across a
    // rewind that reuses the buffer.
    if (const void* mark = std::memchr(m_buffer, EndOfFileMark, got)) {
        m_end = static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - m_buffer);
        m_finalBuffer = true;
    } else if (m_bytesRead >= ReadLimit
        || (m_verified ? m_sizeAtOpen > 0 && m_fileOffset >= m_sizeAtOpen : got < BufferSize)) {
        // Files of size 0 (those under /proc) may still have content, so only a known size ends the reading.
        // Before the file is verified, a short read is the end: a regular file gives less only at its end.
        m_finalBuffer = true;
    }
    return m_end > 0;
}

int TextModeReader::nextFromFile()
{
    for (;;) {
        if (m_finalBuffer) {
            m_pos = m_end;
            return EndOfFile;
        }
        if (!fillBuffer())
            continue;
        // A buffer may hold nothing but CRs; then the loop reads on.
        while (m_pos < m_end) {
            const unsigned char byte = m_buffer[m_pos++];
            if (byte != CarriageReturn)
                return byte;
        }
    }
}

std::size_t TextModeReader::readBlock(char* out, std::size_t n)
{
    std::size_t count = 0;
    while (count < n) {
        const int c = next();
        if (c == EndOfFile)
            break;
        out[count++] = static_cast<char>(c);
    }
    return count;
}

void TextModeReader::skipPastLineEnd()
{
    constexpr unsigned char LineEnd = 0x0A;
    for (;;) {
        if (m_pos < m_end) {
            if (const void* lineEnd = std::memchr(m_buffer + m_pos, LineEnd, m_end - m_pos)) {
                m_pos = static_cast<std::size_t>(static_cast<const unsigned char*>(lineEnd) - m_buffer) + 1;
                return;
            }
            m_pos = m_end;
        }
        if (m_finalBuffer)
            return;
        skipHole();
        fillBuffer();
    }
}

void TextModeReader::skipHole()
{
    // Only a file known to be regular has holes worth asking about, and only its known size ends it.
    if (m_fd < 0 || !m_verified || m_sizeAtOpen == 0 || m_fileOffset >= m_sizeAtOpen)
        return;
    const off_t data = ::lseek(m_fd, static_cast<off_t>(m_fileOffset), SEEK_DATA);
    if (data >= 0) {
        if (static_cast<std::uint64_t>(data) > m_fileOffset)
            m_fileOffset = static_cast<std::uint64_t>(data);
    } else if (errno == ENXIO) {
        // Nothing but a hole up to the end.
        m_fileOffset = m_sizeAtOpen;
    }
    // Any other failure (a file system that cannot tell) just means reading on.
}

void TextModeReader::readFirstBuffer()
{
    if (isOpen() && m_fileOffset == 0 && !m_bufferValid && !m_finalBuffer)
        fillBuffer();
}

void TextModeReader::rewind()
{
    if (!isOpen())
        return;
    // Most book heads fit in the first buffer: then the rewind reads nothing again.
    if (m_bufferValid && m_bufferOffset == 0) {
        m_pos = 0;
        return;
    }
    resetState();
}

} // namespace vellora
