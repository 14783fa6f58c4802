#include "Progress.h"

#include <unistd.h>

namespace vellora::cli {

namespace {
constexpr auto kInterval = std::chrono::milliseconds(200);
}

Progress::Progress(std::FILE* stream)
    : m_stream(stream)
    , m_enabled(isatty(fileno(stream)) != 0)
    , m_start(std::chrono::steady_clock::now())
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
    if (!m_enabled || (m_files & 0xFF) != 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastShown < kInterval)
        return;
    m_lastShown = now;
    show();
}

void Progress::finish()
{
    if (!m_enabled || !m_shown)
        return;
    show();
    std::fputc('\n', m_stream);
    m_shown = false;
    m_enabled = false;
}

void Progress::show()
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const double rate = seconds > 0 ? static_cast<double>(m_files) / seconds : 0.0;
    // Trailing spaces wipe what a longer line before left behind.
    std::fprintf(m_stream, "\r%llu files, %.0f files/s    ", static_cast<unsigned long long>(m_files), rate);
    std::fflush(m_stream);
    m_shown = true;
}

} // namespace vellora::cli
