// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace vellora::fuzz {

// One file in memory, rewritten for every input, that the code under test opens by path like any other.
class MemoryFile
{
public:
    MemoryFile()
        : m_fd(::memfd_create("vellora-fuzz", MFD_CLOEXEC))
    {
        if (m_fd < 0)
            throw std::runtime_error("memfd_create failed");
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& path() const { return m_path; }
    void assign(const std::uint8_t* data, std::size_t size)
    {
        if (::ftruncate(m_fd, 0) != 0 || (size && ::pwrite(m_fd, data, size, 0) != static_cast<ssize_t>(size)))
            std::abort();
    }

private:
    int m_fd;
    std::string m_path;
};

// A directory of its own in memory (/dev/shm), for what needs real names: a save makes a temporary file beside
// its target and renames it.
class MemoryDirectory
{
public:
    MemoryDirectory()
    {
        const char* tmp = ::getenv("TMPDIR");
        for (const std::string& base : {std::string("/dev/shm"), std::string(tmp ? tmp : "/tmp")}) {
            std::string pattern = base + "/vellora-fuzz-XXXXXX";
            if (::mkdtemp(pattern.data())) {
                m_path = pattern;
                return;
            }
        }
        throw std::runtime_error("mkdtemp failed");
    }
    // libFuzzer ends the process with exit(), so the directory goes with the static that holds it.
    ~MemoryDirectory()
    {
        for (const std::string& name : m_names)
            ::unlink((m_path + "/" + name).c_str());
        ::rmdir(m_path.c_str());
    }
    MemoryDirectory(const MemoryDirectory&) = delete;
    MemoryDirectory& operator=(const MemoryDirectory&) = delete;

    std::string file(const std::string& name)
    {
        m_names.push_back(name);
        return m_path + "/" + name;
    }

private:
    std::string m_path;
    std::vector<std::string> m_names;
};

} // namespace vellora::fuzz
