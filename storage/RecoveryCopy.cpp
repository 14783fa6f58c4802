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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

// Writes, reads, checks and applies the binary file from which a save in place that was cut short
// can be finished. Writing turns the caller's views into a header, metadata and raw bytes in a
// temporary file, which is renamed into place once synced; reading goes the other way and yields a
// copy only after its hashes have matched. fingerprintOf makes the block hashes of an old file,
// and isOldOrTorn later holds the current bytes against them. The functions share no state in
// memory, so checking a file before rewriteInPlace, and removing the copy after it, is the
// caller's order to keep.
constexpr char kMagic[] = "VLRRECOV";
constexpr std::uint32_t kVersion = 2;
// Fills the size field when the old file was not fingerprinted, which keeps that case apart from
// an old file that was empty: both have zero blocks, but the empty one has size 0.
constexpr std::uint64_t kUnknownSize = ~std::uint64_t(0);

void appendU32(std::string& out, std::uint32_t value)
{
    // Lowest byte first whatever the machine's own order: version 2 becomes 02 00 00 00.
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
        // m_at never passes the end, so the subtraction cannot wrap, and a huge size taken from a
        // damaged file is refused before it is narrowed or added to the offset.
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
        // Goes from the last byte to the first, as the last is the most significant: 02 01 00 00
        // gives 0x0102. After a failed read the run is empty and the value 0, so callers may read
        // several fields and test ok() once.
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
    // Room for 16 digits and the terminator; %016llx pads with zeros, so a small hash still gives
    // a name of the same length.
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

// Builds all metadata in memory first, since the trailing hash covers it, then writes each file's
// metadata followed by its bytes straight from the caller's view. Those views must stay valid
// until this returns.
int writeRecoveryCopy(const std::string& path, const std::vector<RecoveryFileView>& files)
{
    try {
        ensureCatalogueDirectory(path);
    } catch (const std::system_error& error) {
        return error.code().value();
    }
    struct stat directoryInfo = {};
    if (::stat(directoryOf(path).c_str(), &directoryInfo) != 0)
        return errno;
    if (!trustedCopyDirectory(directoryInfo))
        return EPERM; // another user could read the new bytes there, or put a copy of theirs in their place
    // Everything but the files' bytes, which are written from where they are, and its hash at the end.
    std::string head(kMagic, 8);
    appendU32(head, kVersion);
    appendU32(head, static_cast<std::uint32_t>(files.size()));
    std::vector<std::string> metadata;
    // Gathers what the trailing hash covers: the header and each file's metadata. The files' bytes
    // are covered indirectly, through the contentHash inside that metadata.
    std::string hashed = head;
    for (const RecoveryFileView& file : files) {
        std::string meta;
        appendU64(meta, file.path.size());
        meta += file.path;
        appendU64(meta, file.inode);
        appendU64(meta, file.bytes.size());
        appendU64(meta, contentHash(file.bytes));
        appendU64(meta, file.old ? file.old->size : kUnknownSize);
        appendU64(meta, file.old ? file.old->blockHashes.size() : 0);
        if (file.old) {
            for (const std::uint64_t hash : file.old->blockHashes)
                appendU64(meta, hash);
        }
        hashed += meta;
        metadata.push_back(std::move(meta));
    }
    std::string tail;
    appendU64(tail, contentHash(hashed));

    const std::string directory = directoryOf(path);
    const std::string prefix = temporaryPrefix(directory, path.substr(directory.size() + 1));
    // Temporaries left under this copy's prefix by a save that was killed are cleared before a new
    // one is made.
    removeStaleTemporaries(directory, prefix);
    TemporaryFile temporary;
    if (const int error = temporary.create(joinPath(directory, prefix)))
        return error;
    // The mode is narrowed to the owner before the first byte of content goes in.
    bool written = ::fchmod(temporary.fd(), 0600) == 0 && writeAll(temporary.fd(), head.data(), head.size());
    for (std::size_t i = 0; written && i < files.size(); ++i) {
        written = writeAll(temporary.fd(), metadata[i].data(), metadata[i].size())
            && writeAll(temporary.fd(), files[i].bytes.data(), files[i].bytes.size());
        if (written)
            reachedSaveStep(SaveStep::PieceWritten, temporary.path());
    }
    // The sync has to come before the rename; otherwise a crash could leave the final name on a
    // file whose bytes never reached the disk. The chain stops at the first failure, so no later
    // write replaces its errno.
    written = written && writeAll(temporary.fd(), tail.data(), tail.size()) && ::fsync(temporary.fd()) == 0;
    if (!written)
        return errno;
    if (const int error = temporary.renameOnto(path))
        return error;
    syncDirectory(directory);
    return 0;
}

bool trustedCopyDirectory(const struct stat& info)
{
    // Mode 0755 passes, while 0775 fails on the group's write bit. Reading by others is not a
    // reason to refuse.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens the directory, then the copy relative to it, checks who owns both, and only then parses
// the contents. A missing directory or copy is the ordinary case and gives None; a copy that fails
// in parsing gives Damaged, with no part of it returned.
RecoveryCopyRead readRecoveryCopy(const std::string& path)
{
    using Status = RecoveryCopyRead::Status;
    RecoveryCopyRead found;
    const auto with = [&found](Status status) {
        found.status = status;
        return found;
    };
    // O_PATH: a directory that may be searched but not listed is looked into all the same.
    FileDescriptor directory(::open(directoryOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isOpen()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return found;
        found.error = errno;
        return with(Status::DirectoryUnreadable);
    }
    struct stat directoryInfo = {};
    if (::fstat(directory.get(), &directoryInfo) != 0) {
        found.error = errno;
        return with(Status::DirectoryUnreadable);
    }
    const std::string name = path.substr(path.rfind('/') + 1);
    // Opened through the directory's descriptor, so the directory checked for trust is the one the
    // copy comes from, even if its path is renamed meanwhile. O_NONBLOCK keeps a FIFO under that
    // name from hanging the open, and O_NOFOLLOW makes a symbolic link fail.
    FileDescriptor fd(::openat(directory.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen()) {
        if (errno == ENOENT || errno == ENOTDIR) // none there, or a file where its directory would be
            return found;
        struct stat named = {};
        if (::fstatat(directory.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return found;
            found.error = errno; // the directory may not be searched: whether a copy is there cannot be told
            return with(Status::DirectoryUnreadable);
        }
        // The copy exists but would not open. A link, another owner or an untrusted directory
        // explains it as NotTrusted; this user's own file that cannot be opened counts as Damaged.
        if (S_ISLNK(named.st_mode) || named.st_uid != ::geteuid() || !trustedCopyDirectory(directoryInfo))
            return with(Status::NotTrusted);
        return with(Status::Damaged);
    }
    struct stat info = {};
    if (::fstat(fd.get(), &info) != 0)
        return with(Status::Damaged);
    // Tested on the open descriptor rather than the name, so the answer holds for the very file
    // that is read next.
    if (!trustedCopyDirectory(directoryInfo) || info.st_uid != ::geteuid() || !S_ISREG(info.st_mode))
        return with(Status::NotTrusted);
    std::string contents;
    if (!readAll(fd.get(), contents))
        return with(Status::Damaged);
    Reader in(contents);
    // The fixed header: 8 bytes of magic, 4 of version, 4 of count. A shorter file leaves this
    // empty, so the version stays 0 and the result is Damaged.
    std::string hashed(in.bytes(16));
    RecoveryCopy copy;
    const bool known = in.ok() && hashed.compare(0, 8, kMagic, 8) == 0;
    Reader head(hashed);
    head.bytes(8);
    const std::uint32_t version = known ? head.u32() : 0;
    const bool versionKnown = version == 1 || version == 2;
    const std::uint32_t count = head.u32();
    // A damaged count cannot keep this running, since the first read past the end clears ok().
    for (std::uint32_t i = 0; versionKnown && in.ok() && i < count; ++i) {
        const std::size_t from = in.offset();
        RecoveryCopy::File file;
        file.path = in.bytes(in.u64());
        file.inode = in.u64();
        const std::uint64_t size = in.u64();
        const std::uint64_t hash = in.u64();
        if (version >= 2) {
            const std::uint64_t oldSize = in.u64();
            const std::uint64_t blocks = in.u64();
            // Each block hash takes 8 bytes, so more blocks than the remaining bytes can hold
            // means damage. Testing this first keeps reserve from asking for an absurd amount of
            // memory.
            if (!in.ok() || blocks > (contents.size() - in.offset()) / 8)
                return with(Status::Damaged);
            OldFile old;
            old.size = oldSize;
            old.blockHashes.reserve(static_cast<std::size_t>(blocks));
            for (std::uint64_t block = 0; block < blocks; ++block)
                old.blockHashes.push_back(in.u64());
            if (oldSize != kUnknownSize) {
                // The block count must be the size divided by the block length, rounded up: 10000
                // bytes need 3 blocks, 0 bytes need none. isOldOrTorn relies on this when it
                // indexes the hashes by offset.
                if ((oldSize + OldFile::kBlock - 1) / OldFile::kBlock != blocks)
                    return with(Status::Damaged);
                file.old = std::move(old);
            }
        }
        // Takes this file's metadata exactly as stored, before its bytes are read, to rebuild the
        // input of the trailing hash.
        hashed.append(contents, from, in.offset() - from);
        file.bytes = in.bytes(size);
        if (in.ok() && contentHash(file.bytes) != hash)
            return with(Status::Damaged);
        copy.files.push_back(std::move(file));
    }
    const std::uint64_t trailer = in.u64();
    // atEnd() refuses extra bytes after the trailer, which no hash covers.
    if (!versionKnown || !in.ok() || !in.atEnd() || trailer != contentHash(hashed))
        return with(Status::Damaged);
    found.copy = std::move(copy);
    return with(Status::Read);
}

std::optional<OldFile> fingerprintOf(int fd)
{
    OldFile old;
    std::string block(OldFile::kBlock, '\0');
    for (off_t at = 0;;) {
        std::size_t got = 0;
        // pread may return less than asked, so a block is filled up before it is hashed; otherwise
        // the hashes would depend on how the reads were split. Only the last block may be short,
        // and it is hashed at its real length. An empty file gives size 0 and no hashes.
        while (got < block.size()) {
            const ssize_t n = ::pread(fd, block.data() + got, block.size() - got, at + static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got == 0)
            break;
        old.blockHashes.push_back(contentHash(std::string_view(block.data(), got)));
        old.size += got;
        at += static_cast<off_t>(got);
        if (got < block.size())
            break;
    }
    return old;
}

// Finds how far now agrees with the new bytes, skips the block where that agreement ends, and
// requires each later block to be old content or zeros. With old size 10000, new size 20000 and
// agreement up to 5000, checking starts at 8192: bytes to 10000 must match the third old hash, and
// the rest must be zero.
bool isOldOrTorn(std::string_view now, std::string_view newBytes, const OldFile& old)
{
    const std::size_t oldSize = static_cast<std::size_t>(old.size);
    // A write in place reserves the new size first, which only grows the file, and cuts it at the end.
    if (now.size() != oldSize && now.size() != std::max(oldSize, newBytes.size()))
        return false;
    std::size_t met = 0;
    while (met < now.size() && met < newBytes.size() && now[met] == newBytes[met])
        ++met;
    constexpr std::size_t kBlock = OldFile::kBlock;
    // The block holding the meeting point may mix new and old bytes, so its old hash can no longer
    // match. If the two agree to the end of now, nothing is left to check.
    for (std::size_t begin = (met / kBlock + 1) * kBlock; begin < now.size(); begin += kBlock) {
        const std::size_t end = std::min(begin + kBlock, now.size());
        if (begin < oldSize) {
            // The old file's last block was hashed at its short length, so only the bytes up to
            // the old end are hashed here; what follows in the block is reserved room.
            const std::size_t oldEnd = std::min(end, oldSize);
            if (contentHash(now.substr(begin, oldEnd - begin)) != old.blockHashes.at(begin / kBlock))
                return false;
            if (now.substr(oldEnd, end - oldEnd).find_first_not_of('\0') != std::string_view::npos)
                return false;
        } else if (now.substr(begin, end - begin).find_first_not_of('\0') != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> keepRecoveryCopyAside(const std::string& path)
{
    for (int number = 0; number < 10000; ++number) {
        const std::string aside = number == 0 ? path + ".bak" : path + "." + std::to_string(number) + ".bak";
        // RENAME_NOREPLACE tests and renames in one step, so a file that appears under the backup
        // name at the last moment is not overwritten. EEXIST moves on to the next number; another
        // error ends the search.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            syncDirectory(directoryOf(path));
            return aside;
        }
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

std::string rewriteInPlace(const std::string& path, std::uint64_t inode, std::string_view bytes)
{
    const auto reason = [](int error) { return std::error_code(error, std::generic_category()).message(); };
    // No O_TRUNC: the old content must stay until it is overwritten, or isOldOrTorn could not
    // recognise the file after another interruption.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen())
        return reason(errno);
    struct stat info = {};
    if (::fstat(fd.get(), &info) != 0)
        return reason(errno);
    // The inode is read from the open descriptor, so a file renamed over the path after the
    // caller's own check is refused, not overwritten.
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
