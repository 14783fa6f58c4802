// SPDX-License-Identifier: GPL-3.0-or-later

#include "InPlaceWrite.h"

#include "SaveSteps.h"
#include "catalogue/CatalogueError.h"
#include "files/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

using Kind = CatalogueError::Kind;

constexpr char kWriteError[] = "Stream write error";
// Files written in place go in pieces of this size, so that a test can stop one between any two.
constexpr std::size_t kPieceBytes = 64 * 1024;

std::string reasonFor(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

} // namespace

void writeOver(int fd, std::string_view bytes, const std::string& name, bool& touched)
{
    touched = false;
    const auto failed = [](int error) { return CatalogueError(kWriteError, Kind::WriteFailed, reasonFor(error)); };
    struct stat info;
    if (::fstat(fd, &info) != 0)
        throw failed(errno);
    const off_t oldSize = info.st_size;
    const auto newSize = static_cast<off_t>(bytes.size());
    if (newSize > oldSize) {
        if (const int error = ::posix_fallocate(fd, 0, newSize)) {
            // A reservation that failed part-way may have grown the file; it goes back to its old length.
            if (::fstat(fd, &info) == 0 && info.st_size != oldSize && ::ftruncate(fd, oldSize) != 0) {
                // Left longer, the file ends in NUL bytes, which a load passes over: the failure to report is
                // still the reservation's.
            }
            throw failed(error);
        }
    }
    touched = true;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kPieceBytes) {
        const std::size_t piece = std::min(kPieceBytes, bytes.size() - offset);
        if (!writeAllAt(fd, bytes.data() + offset, piece, static_cast<off_t>(offset)))
            throw failed(errno);
        reachedSaveStep(SaveStep::PieceWritten, name);
    }
    if (::ftruncate(fd, newSize) != 0 || ::fsync(fd) != 0)
        throw failed(errno);
}

void writeInPlace(int fd, std::string_view bytes, const std::string& name)
{
    bool touched = false;
    writeOver(fd, bytes, name, touched);
}

} // namespace vellora
