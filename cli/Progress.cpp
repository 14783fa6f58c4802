// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Progress.h"

#include <utility>

namespace vellora::cli {

// Keeps a running count of files on one terminal line and redraws it sparingly. fileDone counts
// each file and, when enough files and time have gone by, calls show, which formats the line with
// progressLine and flushes it. finish draws the last count and drops the stream, which ends all
// further output.
std::string progressLine(std::uint64_t files, std::chrono::duration<double> elapsed)
{
    const double seconds = elapsed.count();
    const double rate = seconds > 0 ? static_cast<double>(files) / seconds : 0.0;
    const auto count = static_cast<unsigned long long>(files);
    const auto print = [&](char* to, std::size_t size) {
        return std::snprintf(to, size, "\r%llu files, %.0f files/s    ", count, rate);
    };
    const int length = print(nullptr, 0);
    if (length <= 0)
        return {};
    // The first print only measured. The string has exactly that length, and the + 1 lets snprintf
    // put its NUL on the string's own terminator.
    std::string line(static_cast<std::size_t>(length), '\0');
    print(line.data(), line.size() + 1);
    return line;
}

// m_clock must stay declared before m_start: members are initialised in declaration order, and
// m_start calls it.
Progress::Progress(std::FILE* stream, Clock clock)
    : m_stream(stream)
    , m_clock(std::move(clock))
    , m_start(m_clock())
    , m_lastShown(m_start)
{
}

Progress::~Progress()
{
    finish();
}

void Progress::fileDone()
{
    ++m_files;
    // Reading the clock every file would cost more than a small book; every 256th is often enough.
    if (!m_stream || (m_files & 0xFF) != 0)
        return;
    const auto now = m_clock();
    if (now - m_lastShown < kInterval)
        return;
    m_lastShown = now;
    show();
}

// The destructor calls this too; with m_stream null by then, a second call does nothing. A run
// under 256 files has shown no line, so it ends without one.
void Progress::finish()
{
    if (!m_stream || !m_shown)
        return;
    show();
    std::fputc('\n', m_stream);
    std::fflush(m_stream);
    m_shown = false;
    m_stream = nullptr;
}

void Progress::show()
{
    const std::string line = progressLine(m_files, m_clock() - m_start);
    std::fwrite(line.data(), 1, line.size(), m_stream);
    std::fflush(m_stream);
    m_shown = true;
}

} // namespace vellora::cli
