#include "CatalogueStore.h"

#include "app/CatalogueLocation.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora::app {

namespace {

using Kind = CatalogueError::Kind;

// The reasons CatalogueFile gives for a file another process holds and for one that is no regular file.
constexpr char kInUse[] = "another process is using it";
constexpr char kNotRegular[] = "not a regular file";

std::string directoryOf(const std::string& fileName)
{
    const std::size_t slash = fileName.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : fileName.substr(0, slash);
}

bool isDirectory(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isThereButNotRegular(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies every byte of from into a file to that must not exist yet; false when it already does (errno EEXIST)
// or on any failure, after which no partial copy is left.
bool copyToNewFile(int from, const std::string& to, mode_t mode)
{
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0)
        return false;
    bool copied = ::lseek(from, 0, SEEK_SET) == 0;
    char buffer[64 * 1024];
    while (copied) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        copied = writeAll(out, buffer, static_cast<std::size_t>(got));
    }
    copied = copied && ::fsync(out) == 0;
    if (::close(out) != 0)
        copied = false;
    if (!copied) {
        const int saved = errno;
        ::unlink(to.c_str());
        errno = saved == EEXIST ? EIO : saved;
    }
    return copied;
}

} // namespace

CatalogueStore::CatalogueStore(std::string fileName)
    : m_fileName(std::move(fileName))
{
}

std::string CatalogueStore::backupName(const std::string& fileName, int number)
{
    return number == 0 ? fileName + ".bak" : fileName + "." + std::to_string(number) + ".bak";
}

void CatalogueStore::hold()
{
    m_file = CatalogueFile(m_fileName, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Create);
}

void CatalogueStore::load(Catalogue& tree)
{
    struct stat info;
    if (::stat(m_fileName.c_str(), &info) == 0) {
        // Looked at before anything opens it: a device or FIFO is never opened, so the start cannot hang on one.
        if (!S_ISREG(info.st_mode)) {
            m_untouchable = true;
            return;
        }
    } else if (errno == ENOENT || errno == ENOTDIR) {
        // Missing (a dangling link too). Without its directory there is nothing to hold until the first save
        // makes the directory; an empty file is not left in a data directory made only for it.
        if (!isDirectory(directoryOf(m_fileName))) {
            m_holdAtSave = true;
            return;
        }
    } else {
        // There, but not to be looked at: it did not load.
        m_mustKeep = true;
        return;
    }

    try {
        hold();
    } catch (const CatalogueError& error) {
        if (error.reason() == kInUse)
            m_heldElsewhere = true;
        else if (isThereButNotRegular(m_fileName)) // put there since the look above
            m_untouchable = true;
        else if (error.kind() == Kind::CannotCreate)
            m_holdAtSave = true; // missing and cannot be made now; the save says why
        else
            m_mustKeep = true; // there, and cannot be opened: unreadable
        return;
    }
    if (m_file.created())
        return;
    try {
        m_file.load(tree);
    } catch (...) {
        // Whatever the load built before it failed stays in the tree, without a word to the user.
        m_mustKeep = true;
    }
}

void CatalogueStore::keepBackup()
{
    const int from = ::open(m_fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (from < 0) {
        if (errno == ENOENT) {
            m_mustKeep = false; // gone meanwhile: nothing left to keep
            return;
        }
        throw CatalogueError("Cannot open file " + m_fileName, Kind::CannotOpen);
    }
    struct stat info = {};
    if (::fstat(from, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(from);
        throw CatalogueError("Cannot open file " + m_fileName, Kind::CannotOpen);
    }
    if (info.st_size == 0) {
        ::close(from);
        m_mustKeep = false; // an empty file holds nothing to lose
        return;
    }
    for (int number = 0;; ++number) {
        const std::string backup = backupName(m_fileName, number);
        if (copyToNewFile(from, backup, info.st_mode & 0666)) {
            ::close(from);
            m_mustKeep = false;
            return;
        }
        if (errno != EEXIST || number == 9999) {
            ::close(from);
            throw CatalogueError("Cannot create file " + backup, Kind::CannotCreate);
        }
    }
}

void CatalogueStore::save(const Catalogue& tree)
{
    const auto cannotCreate = [this](const std::string& reason) {
        return CatalogueError("Cannot create file " + m_fileName, Kind::CannotCreate, reason);
    };
    if (m_heldElsewhere)
        throw cannotCreate(kInUse);
    if (m_untouchable)
        throw cannotCreate(kNotRegular);
    if (!m_file.isOpen()) {
        if (m_holdAtSave)
            ensureCatalogueDirectory(m_fileName);
        try {
            hold();
        } catch (const CatalogueError& error) {
            throw cannotCreate(error.reason());
        }
        m_holdAtSave = false;
        // A file there now that this run did not make was never loaded: another program made it meanwhile, or
        // it could not be opened at the start. It is kept before it is replaced.
        if (!m_file.created())
            m_mustKeep = true;
    }
    if (m_mustKeep)
        keepBackup();
    m_file.save(tree);
}

} // namespace vellora::app
