// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace vellora::bench {

// A directory of one bench run's own under the temporary directory, standing in for the executable's: the
// window finds its catalogue there. Removed with everything in it when the run ends, by whatever way out.
class ScratchDirectory
{
public:
    // The catalogue, when given, is copied in as Vellora.dat, and its paths file, when it has one, beside it.
    explicit ScratchDirectory(const std::string& benchName, const char* catalogue = nullptr)
        : m_path(std::filesystem::temp_directory_path() / (benchName + "-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_path);
        if (catalogue) {
            const auto overwrite = std::filesystem::copy_options::overwrite_existing;
            std::filesystem::copy_file(catalogue, m_path / "Vellora.dat", overwrite);
            const std::string paths = std::string(catalogue) + ".paths";
            if (std::filesystem::exists(paths))
                std::filesystem::copy_file(paths, m_path / "Vellora.dat.paths", overwrite);
        }
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The executable the window takes itself to be, so that its catalogue is the one here.
    std::string executable() const { return (m_path / "vellora").string(); }

private:
    std::filesystem::path m_path;
};

} // namespace vellora::bench
