// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "recognition/PathType.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vellora {

// One book file, read forwards through a buffer under the text-mode rules: every CR is dropped wherever it
// stands, the first 0x1A ends the file, and the end (or a read error) is sticky until rewind().
//
// At most ReadLimit bytes of one file are ever read, re-reads after a rewind included: beyond them the file reads
// as ended, as at a read error, whatever its size says.
// Where a reader takes bytes that are not a file's: an archive member being inflated, say. readAt gives up to n
// bytes from offset on, fewer only at the end (or at a failure, which then reads as the end).
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual std::size_t readAt(std::uint64_t offset, char* out, std::size_t n) = 0;
};

class TextModeReader
{
public:
    static constexpr int EndOfFile = -1;
    static constexpr std::size_t BufferSize = 4096;
    // 1 MiB. A book's author and title lines sit in its first kilobytes; without a bound a file that never ends
    // (a /proc file, whose size reads 0) would be read for as long as it goes on. The holes of a sparse file are
    // passed over without reading them, so they cost nothing of it.
    static constexpr std::uint64_t ReadLimit = std::uint64_t {1} << 20;

    // Asked before each read beyond the file's first buffer: true ends the file there, as a read error would,
    // and stopped() then says so. Reading the first buffer is never stopped.
    using StopCheck = std::function<bool()>;

    TextModeReader() = default;
    ~TextModeReader();
    TextModeReader(const TextModeReader&) = delete;
    TextModeReader& operator=(const TextModeReader&) = delete;

    // Opens an existing regular file for reading only, without locking it. Anything else (missing, a
    // directory, a pipe, a socket, a device, a link to one, a path holding a zero byte) fails, before any read.
    // PathType::RegularFile says a directory listing has just seen a regular file there: the look before
    // open() is skipped, and the check that it is a regular file waits until more than one buffer is wanted.
    bool open(const std::string& path, PathType type = PathType::Unknown);
    bool open(const char* path, PathType type = PathType::Unknown);
    // Reads source in place of a file, under the same rules and the same ReadLimit; source must outlive the use.
    void open(ByteSource& source);
    bool isOpen() const { return m_fd >= 0 || m_source; }
    // EMFILE or ENFILE when the last open() failed only because no descriptor was to be had (the process is at its
    // RLIMIT_NOFILE, or the system at its limit), else 0. That says nothing of the file, which may open later.
    int descriptorShortage() const { return m_descriptorShortage; }
    void close();

    // The next byte, 0 to 255, or EndOfFile.
    int next()
    {
        while (m_pos < m_end) {
            const unsigned char byte = m_buffer[m_pos++];
            if (byte != CarriageReturn)
                return byte;
        }
        return nextFromFile();
    }

    // Up to n bytes under the same rules; fewer than n only at the end of the file.
    std::size_t readBlock(char* out, std::size_t n);

    // Passes over every byte up to and including the next line end (or to the end of the file), as next()
    // would take them, without handing them out. The holes of a sparse file are passed without reading them:
    // they read as zero bytes, which hold no line end.
    void skipPastLineEnd();

    // The next byte is the file's first byte again.
    void rewind();

    // Reads the first buffer now, as the first next() would, which then takes its bytes without reading.
    void readFirstBuffer();

    // The file's first buffer as it was read, CRs and all, up to the first 0x1A, from the first read until reading
    // goes beyond it (a rewind before then keeps it); else nothing.
    std::string_view firstBuffer() const
    {
        return m_bufferValid && m_bufferOffset == 0 ? std::string_view(reinterpret_cast<const char*>(m_buffer), m_end)
                                                    : std::string_view();
    }

    // The raw bytes at offset, without the text-mode rules (no CR dropped, 0x1A an ordinary byte): up to n, fewer
    // only at the end or on a read error. Leaves the text-mode reading where it was; counts in bytesRead().
    std::size_t readRaw(std::uint64_t offset, char* out, std::size_t n);

    // Every byte that read() has returned since open(), re-reads after a rewind included; never more than
    // ReadLimit.
    std::uint64_t bytesRead() const { return m_bytesRead; }

    // The check asked before each further read, until it is set again or the reader is closed; null asks nothing.
    // It must outlive its use here.
    void setStopCheck(const StopCheck* stop) { m_stop = stop; }
    // The reading of this file was ended by the stop check; true until the next open(), also once closed.
    bool stopped() const { return m_stopped; }

private:
    static constexpr unsigned char CarriageReturn = 0x0D;

    int nextFromFile();
    bool verify();
    bool fillBuffer();
    void skipHole();
    void resetState();

    int m_fd = -1;
    ByteSource* m_source = nullptr;
    // Delivery stops at m_end: the bytes read, or fewer when a 0x1A stands among them.
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    // Where in the file m_buffer[0] lies, and how far the file has been read.
    std::uint64_t m_bufferOffset = 0;
    std::uint64_t m_fileOffset = 0;
    // The file's size at open time: reaching it spares the read() that would only return 0.
    std::uint64_t m_sizeAtOpen = 0;
    std::uint64_t m_bytesRead = 0;
    // Nothing follows m_end: a 0x1A was met, or the physical end, or a read error.
    bool m_finalBuffer = false;
    bool m_bufferValid = false;
    // The file has been seen by fstat to be a regular one, and m_sizeAtOpen holds its size.
    bool m_verified = false;
    const StopCheck* m_stop = nullptr;
    bool m_stopped = false;
    int m_descriptorShortage = 0;
    unsigned char m_buffer[BufferSize];
};

} // namespace vellora
