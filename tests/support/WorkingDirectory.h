// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <filesystem>

namespace vellora::test {

// Runs a test's scope in another working directory and goes back to the one before at its end, even when an
// assertion ends the test early: a test left in its own temporary directory would leave every later test of the
// process in a directory that no longer exists.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const std::filesystem::path& directory)
        : m_before(std::filesystem::current_path())
    {
        std::filesystem::current_path(directory);
    }
    ~WorkingDirectory()
    {
        std::error_code ignored;
        std::filesystem::current_path(m_before, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path m_before;
};

} // namespace vellora::test
