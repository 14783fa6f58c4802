#include "catalogue/CatalogueSession.h"

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueLocation.h"
#include "files/FileDescriptor.h"
#include "files/WriteAll.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora {

namespace {

using Kind = CatalogueError::Kind;

// The backup names, first to last: "Vellora.dat.bak", "Vellora.dat.1.bak", ...
std::string backupName(const std::string& fileName, int number)
{
    return number == 0 ? fileName + ".bak" : fileName + "." + std::to_string(number) + ".bak";
}

std::string reasonFor(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// Copies every byte of from into a file to that must not exist yet; false when it already does (errno EEXIST)
// or on any failure, after which no partial copy is left.
bool copyToNewFile(int from, const std::string& to, mode_t mode)
{
    FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!out.isOpen())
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
        copied = writeAll(out.get(), buffer, static_cast<std::size_t>(got));
    }
    copied = copied && ::fsync(out.get()) == 0;
    const bool closed = out.close();
    copied = copied && closed;
    if (!copied) {
        const int saved = errno;
        ::unlink(to.c_str());
        errno = saved == EEXIST ? EIO : saved;
    }
    return copied;
}

} // namespace

CatalogueSession::CatalogueSession(std::string fileName)
    : m_fileName(std::move(fileName))
{
}

void CatalogueSession::open(Catalogue& tree, CatalogueFile::Access access, CatalogueFile::IfMissing ifMissing)
{
    if (m_use != Use::Unopened)
        throw std::logic_error("a catalogue session is opened once");
    m_use = Use::Command;
    try {
        m_file = CatalogueFile(m_fileName, access, ifMissing);
        if (!m_file.created())
            m_file.load(tree);
    } catch (...) {
        close();
        throw;
    }
}

void CatalogueSession::hold()
{
    m_file = CatalogueFile(m_fileName, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Create);
}

void CatalogueSession::openForRun(Catalogue& tree)
{
    if (m_use != Use::Unopened)
        throw std::logic_error("a catalogue session is opened once");
    m_use = Use::Run;
    try {
        hold();
    } catch (const CatalogueError& error) {
        switch (error.kind()) {
        case Kind::InUse:
        case Kind::NotRegularFile:
            // Never opened (a device or FIFO is refused before any open), and never to be replaced.
            m_refusal = error;
            break;
        case Kind::CannotCreate:
            // Missing and cannot be made now, its directory perhaps with it; the save makes and says why.
            m_holdAtSave = true;
            break;
        default:
            m_mustKeep = true; // there, and cannot be opened: unreadable
            break;
        }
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

void CatalogueSession::keepBackup()
{
    FileDescriptor from(::open(m_fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!from.isOpen()) {
        if (errno == ENOENT) {
            m_mustKeep = false; // gone meanwhile: nothing left to keep
            return;
        }
        throw CatalogueError::cannotOpen(m_fileName, Kind::CannotOpen, reasonFor(errno));
    }
    struct stat info = {};
    if (::fstat(from.get(), &info) != 0)
        throw CatalogueError::cannotOpen(m_fileName, Kind::CannotOpen, reasonFor(errno));
    if (!S_ISREG(info.st_mode))
        throw CatalogueError::cannotOpen(m_fileName, Kind::NotRegularFile);
    if (info.st_size == 0) {
        m_mustKeep = false; // an empty file holds nothing to lose
        return;
    }
    for (int number = 0;; ++number) {
        const std::string backup = backupName(m_fileName, number);
        if (copyToNewFile(from.get(), backup, info.st_mode & 0666)) {
            m_mustKeep = false;
            return;
        }
        if (errno != EEXIST || number == 9999)
            throw CatalogueError::cannotCreate(backup, Kind::CannotCreate, reasonFor(errno));
    }
}

void CatalogueSession::save(const Catalogue& tree)
{
    switch (m_use) {
    case Use::Run:
        saveForRun(tree);
        return;
    case Use::Command:
        // A command whose open failed holds nothing: CatalogueFile refuses the save.
        m_file.save(tree);
        return;
    case Use::Unopened:
    case Use::Closed:
        break;
    }
    throw std::logic_error("save through a catalogue session that is not open");
}

void CatalogueSession::saveForRun(const Catalogue& tree)
{
    if (m_refusal)
        throw m_refusal->asSaveFailure(m_fileName);
    if (!m_file.isOpen()) {
        if (m_holdAtSave)
            ensureCatalogueDirectory(m_fileName);
        try {
            hold();
        } catch (const CatalogueError& error) {
            throw error.asSaveFailure(m_fileName);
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

bool CatalogueSession::heldElsewhere() const
{
    return m_refusal && m_refusal->kind() == Kind::InUse;
}

std::optional<std::string> CatalogueSession::backupOnSave() const
{
    if (!m_mustKeep || m_refusal)
        return std::nullopt;
    for (int number = 0; number <= 9999; ++number) {
        const std::string backup = backupName(m_fileName, number);
        struct stat info = {};
        if (::lstat(backup.c_str(), &info) != 0 && errno == ENOENT)
            return backup;
    }
    return std::nullopt;
}

void CatalogueSession::close() noexcept
{
    m_file.release();
    m_use = Use::Closed;
}

} // namespace vellora
