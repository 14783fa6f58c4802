// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <streambuf>
#include <vector>

namespace vellora::cli {

// The stream buffer of an output written straight to a file descriptor, which keeps the reason (errno) of its
// first failed write: a full disk, a closed descriptor, a reader gone. From that failure on it writes nothing
// more, and the stream over it goes bad.
class DescriptorOutput : public std::streambuf
{
public:
    explicit DescriptorOutput(int fd, std::size_t bufferSize = 64 * 1024);
    ~DescriptorOutput() override;
    DescriptorOutput(const DescriptorOutput&) = delete;
    DescriptorOutput& operator=(const DescriptorOutput&) = delete;

    // The errno of the first write that failed; 0 while none has.
    int error() const { return m_error; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    // Writes what the buffer holds; false once a write has failed.
    bool drain();

    int m_fd;
    std::vector<char> m_buffer;
    int m_error = 0;
};

} // namespace vellora::cli
