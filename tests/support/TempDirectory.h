#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vellora::test {

// A fresh directory per test under the test temporary directory, removed with everything in it afterwards.
class TempDirectory
{
public:
    TempDirectory()
    {
        std::string base = ::testing::TempDir();
        if (base.empty() || base.back() != '/')
            base.push_back('/');
        std::string pattern = base + "vellora-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed under " + base);
        m_path = pattern;
    }
    ~TempDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return m_path; }
    std::string pathOf(std::string_view name) const { return m_path + "/" + std::string(name); }

    // Writes bytes, exactly as given, to a new file and returns its path.
    std::string write(std::string_view name, std::string_view bytes) const
    {
        const std::string file = pathOf(name);
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (!out)
            throw std::runtime_error("cannot create " + file);
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        if (std::fclose(out) != 0 || !written)
            throw std::runtime_error("cannot write " + file);
        return file;
    }

private:
    std::string m_path;
};

} // namespace vellora::test
