// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "FileContents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace vellora::test {

// A fresh directory per test under the test temporary directory, removed with everything in it afterwards. It is
// the user's alone (0700) unless a mode is given, such as 0755 for one that a program run as another user must
// reach into.
class TempDirectory
{
public:
    explicit TempDirectory(mode_t mode = 0700)
    {
        std::string base = ::testing::TempDir();
        if (base.empty() || base.back() != '/')
            base.push_back('/');
        std::string pattern = base + "vellora-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed under " + base);
        m_path = pattern;
        if (mode != 0700 && ::chmod(m_path.c_str(), mode) != 0)
            throw std::runtime_error("cannot set the mode of " + m_path);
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
        writeFile(file, bytes);
        return file;
    }

private:
    std::string m_path;
};

} // namespace vellora::test
