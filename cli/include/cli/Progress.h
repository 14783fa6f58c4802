// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace vellora::cli {

// The progress line as it is written: a carriage return, the files done and the files per second since the
// start, and trailing spaces that wipe what a longer line before it left behind.
std::string progressLine(std::uint64_t files, std::chrono::duration<double> elapsed);

// Files done and files per second on one rewritten line of a terminal; silent when there is no stream.
class Progress
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The line is rewritten at most this often.
    static constexpr std::chrono::milliseconds kInterval {200};

    // stream is a terminal, or null for no line at all. The clock is read at the start and then only every 256th
    // file.
    explicit Progress(std::FILE* stream, Clock clock = &std::chrono::steady_clock::now);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void fileDone();
    // Shows the last count and ends the line, if a line was shown at all; afterwards nothing more is shown.
    void finish();

private:
    void show();

    std::FILE* m_stream;
    Clock m_clock;
    bool m_shown = false;
    std::uint64_t m_files = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastShown;
};

} // namespace vellora::cli
