// SPDX-License-Identifier: GPL-3.0-or-later

#include "DescriptorOutput.h"

#include <cerrno>

#include <unistd.h>

namespace vellora::cli {

DescriptorOutput::DescriptorOutput(int fd, std::size_t bufferSize)
    : m_fd(fd)
    , m_buffer(bufferSize > 0 ? bufferSize : 1)
{
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
}

DescriptorOutput::~DescriptorOutput()
{
    drain();
}

bool DescriptorOutput::drain()
{
    const char* next = pbase();
    const char* const end = pptr();
    while (m_error == 0 && next < end) {
        const ssize_t written = ::write(m_fd, next, static_cast<std::size_t>(end - next));
        if (written < 0) {
            if (errno != EINTR)
                m_error = errno;
            continue;
        }
        // Nothing written and no error: the device takes no more, and asking again would only spin.
        if (written == 0) {
            m_error = ENOSPC;
            break;
        }
        next += written;
    }
    // What could not be written is dropped: the stream is bad from here on, and nothing later may pass it.
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    return m_error == 0;
}

DescriptorOutput::int_type DescriptorOutput::overflow(int_type c)
{
    if (!drain())
        return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int DescriptorOutput::sync()
{
    return drain() ? 0 : -1;
}

} // namespace vellora::cli
