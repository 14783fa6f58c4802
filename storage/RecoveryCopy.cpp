// SPDX-License-Identifier: GPL-3.0-or-later

#include "RecoveryCopy.h"

#include "ContentHash.h"
#include "InPlaceWrite.h"
#include "SaveSteps.h"
#include "catalogue/CatalogueError.h"
#include "files/FileDescriptor.h"
#include "files/FileSync.h"
#include "files/PathNames.h"
#include "files/ReadAll.h"
#include "files/TemporaryFile.h"
#include "files/WriteAll.h"
#include "storage/CatalogueLocation.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

constexpr char kMagic[] = "VLRRECOV";
constexpr std::uint32_t kVersion = 1;

void appendU32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

void appendU64(std::string& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// Reads fixed-size little-endian integers and byte runs from a buffer, failing (and staying failed) at its end.
class Reader
{
public:
    explicit Reader(std::string_view bytes)
        : m_bytes(bytes)
    {
    }
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_bytes.size(); }
    std::size_t offset() const { return m_at; }
    std::uint64_t u64() { return integer(8); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(integer(4)); }
    std::string_view bytes(std::uint64_t size)
    {
        if (!m_ok || size > m_bytes.size() - m_at) {
            m_ok = false;
            return {};
        }
        const std::string_view run = m_bytes.substr(m_at, static_cast<std::size_t>(size));
        m_at += static_cast<std::size_t>(size);
        return run;
    }

private:
    std::uint64_t integer(int size)
    {
        const std::string_view run = bytes(static_cast<std::uint64_t>(size));
        std::uint64_t value = 0;
        for (int i = static_cast<int>(run.size()) - 1; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(run[static_cast<std::size_t>(i)]);
        return value;
    }

    std::string_view m_bytes;
    std::size_t m_at = 0;
    bool m_ok = true;
};

} // namespace

namespace {

// "catalogue-", the 16 hexadecimal digits of the real path's contentHash, and the suffix.
std::string namedForCatalogue(const std::string& directory, const std::string& catalogueRealPath, const char* suffix)
{
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(contentHash(catalogueRealPath)));
    return joinPath(directory, std::string("catalogue-") + digits + suffix);
}

} // namespace

std::string recoveryCopyPath(const std::string& directory, const std::string& catalogueRealPath)
{
    return namedForCatalogue(directory, catalogueRealPath, ".recovery");
}

std::string pathsElsewherePath(const std::string& directory, const std::string& catalogueRealPath)
{
    return namedForCatalogue(directory, catalogueRealPath, ".paths");
}

int writeRecoveryCopy(const std::string& path, const std::vector<RecoveryFileView>& files)
{
    try {
        ensureCatalogueDirectory(path);
    } catch (const std::system_error& error) {
        return error.code().value();
    }
    // Everything but the files' bytes, which are written from where they are, and its hash at the end.
    std::string head(kMagic, 8);
    appendU32(head, kVersion);
    appendU32(head, static_cast<std::uint32_t>(files.size()));
    std::vector<std::string> metadata;
    std::string hashed = head;
    for (const RecoveryFileView& file : files) {
        std::string meta;
        appendU64(meta, file.path.size());
        meta += file.path;
        appendU64(meta, file.inode);
        appendU64(meta, file.bytes.size());
        appendU64(meta, contentHash(file.bytes));
        hashed += meta;
        metadata.push_back(std::move(meta));
    }
    std::string tail;
    appendU64(tail, contentHash(hashed));

    const std::string directory = directoryOf(path);
    const std::string prefix = temporaryPrefix(directory, path.substr(directory.size() + 1));
    removeStaleTemporaries(directory, prefix);
    TemporaryFile temporary;
    if (const int error = temporary.create(joinPath(directory, prefix)))
        return error;
    bool written = ::fchmod(temporary.fd(), 0600) == 0 && writeAll(temporary.fd(), head.data(), head.size());
    for (std::size_t i = 0; written && i < files.size(); ++i) {
        written = writeAll(temporary.fd(), metadata[i].data(), metadata[i].size())
            && writeAll(temporary.fd(), files[i].bytes.data(), files[i].bytes.size());
        if (written)
            reachedSaveStep(SaveStep::PieceWritten, temporary.path());
    }
    written = written && writeAll(temporary.fd(), tail.data(), tail.size()) && ::fsync(temporary.fd()) == 0;
    if (!written)
        return errno;
    if (const int error = temporary.renameOnto(path))
        return error;
    syncDirectory(directory);
    return 0;
}

std::optional<RecoveryCopy> readRecoveryCopy(const std::string& path, bool& damaged)
{
    damaged = false;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen()) {
        damaged = errno != ENOENT && errno != ENOTDIR; // none there, or a file where its directory would be
        return std::nullopt;
    }
    struct stat info = {};
    std::string contents;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || !readAll(fd.get(), contents)) {
        damaged = true;
        return std::nullopt;
    }
    Reader in(contents);
    std::string hashed(in.bytes(16));
    RecoveryCopy copy;
    const bool known = in.ok() && hashed.compare(0, 8, kMagic, 8) == 0;
    Reader head(hashed);
    head.bytes(8);
    const bool versionKnown = known && head.u32() == kVersion;
    const std::uint32_t count = head.u32();
    for (std::uint32_t i = 0; versionKnown && in.ok() && i < count; ++i) {
        const std::size_t from = in.offset();
        RecoveryCopy::File file;
        file.path = in.bytes(in.u64());
        file.inode = in.u64();
        const std::uint64_t size = in.u64();
        const std::uint64_t hash = in.u64();
        hashed.append(contents, from, in.offset() - from);
        file.bytes = in.bytes(size);
        if (in.ok() && contentHash(file.bytes) != hash) {
            damaged = true;
            return std::nullopt;
        }
        copy.files.push_back(std::move(file));
    }
    const std::uint64_t trailer = in.u64();
    if (!versionKnown || !in.ok() || !in.atEnd() || trailer != contentHash(hashed)) {
        damaged = true;
        return std::nullopt;
    }
    return copy;
}

std::string rewriteInPlace(const std::string& path, std::uint64_t inode, std::string_view bytes)
{
    const auto reason = [](int error) { return std::error_code(error, std::generic_category()).message(); };
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen())
        return reason(errno);
    struct stat info = {};
    if (::fstat(fd.get(), &info) != 0)
        return reason(errno);
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_ino) != inode)
        return "it is another file now";
    try {
        writeInPlace(fd.get(), bytes, path);
    } catch (const CatalogueError& error) {
        return error.reason().empty() ? error.what() : error.reason();
    }
    return {};
}

void removeRecoveryCopy(const std::string& path)
{
    if (::unlink(path.c_str()) == 0)
        syncDirectory(directoryOf(path));
}

} // namespace vellora
