#include "CatalogueStore.h"

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/CatalogueFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora::app {

namespace {

std::string directoryOf(const std::string& fileName)
{
    const std::size_t slash = fileName.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : fileName.substr(0, slash);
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

CatalogueStore::~CatalogueStore()
{
    release();
}

std::string CatalogueStore::backupName(const std::string& fileName, int number)
{
    return number == 0 ? fileName + ".bak" : fileName + "." + std::to_string(number) + ".bak";
}

bool CatalogueStore::claim()
{
    // The directory is locked rather than the file: the file may not exist yet, and the loads and saves lock
    // the file itself while they run. A directory that cannot be opened leaves the catalogue unclaimed, as
    // before there was any claim.
    m_claim = ::open(directoryOf(m_fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_claim < 0)
        return true;
    int result;
    do
        result = ::flock(m_claim, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return true;
    const bool held = errno == EWOULDBLOCK;
    release();
    return !held;
}

void CatalogueStore::release()
{
    if (m_claim >= 0)
        ::close(m_claim);
    m_claim = -1;
}

void CatalogueStore::load(Catalogue& tree)
{
    if (!claim()) {
        m_heldElsewhere = true;
        return;
    }
    struct stat info;
    if (::stat(m_fileName.c_str(), &info) != 0) {
        // Missing (a dangling link too): the first save makes it. Anything else that stops stat is a file
        // that is there and could not be read.
        m_mustKeep = errno != ENOENT;
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        m_untouchable = true;
        return;
    }
    try {
        LoadCatalogue(tree, m_fileName);
    } catch (...) {
        // Whatever the load built before it failed stays in the tree, without a word to the user.
        m_mustKeep = true;
    }
}

void CatalogueStore::keepBackup()
{
    const int from = ::open(m_fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (from < 0) {
        if (errno == ENOENT) {
            m_mustKeep = false; // gone meanwhile: nothing left to keep
            return;
        }
        throw CatalogueError("Cannot open file " + m_fileName);
    }
    struct stat info = {};
    if (::fstat(from, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(from);
        throw CatalogueError("Cannot open file " + m_fileName);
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
            throw CatalogueError("Cannot create file " + backup);
        }
    }
}

void CatalogueStore::save(const Catalogue& tree)
{
    if (m_heldElsewhere)
        throw CatalogueError("Cannot create file " + m_fileName + ": another copy of Vellora is using it");
    if (m_untouchable)
        throw CatalogueError("Cannot create file " + m_fileName);
    if (m_mustKeep)
        keepBackup();
    SaveCatalogue(tree, m_fileName);
}

} // namespace vellora::app
