#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace vellora::cli {

// Files done and files per second on one rewritten line of a terminal; silent when the stream is not one.
class Progress
{
public:
    explicit Progress(std::FILE* stream);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void fileDone();
    void finish();

private:
    void show();

    std::FILE* m_stream;
    bool m_enabled;
    bool m_shown = false;
    std::uint64_t m_files = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastShown;
};

} // namespace vellora::cli
