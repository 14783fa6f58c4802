// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowHandover.h"

#include "FileNameBytes.h"
#include "app/MessageBox.h"
#include "files/FileDescriptor.h"
#include "files/PathNames.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vellora::app {

namespace {

const QByteArray kRequest = "show\n";
const QByteArray kAnswer = "shown\n";
// A line longer than this is no request of ours.
constexpr qint64 kLongestLine = 64;
constexpr int kAttempts = 3;
// How often a start looks at the lock another start holds.
constexpr int kLockPollMs = 20;

// The catalogue as the file system resolves it, links and all; a catalogue not made yet by its directory's.
std::string realPathOf(const std::string& catalogue)
{
    if (char* resolved = ::realpath(catalogue.c_str(), nullptr)) {
        std::string real(resolved);
        std::free(resolved);
        return real;
    }
    const std::string directory = directoryOf(catalogue);
    if (char* resolved = ::realpath(directory.c_str(), nullptr)) {
        // For a bare name rfind finds no slash, and npos + 1 wraps to 0, so the whole name is
        // kept. With /data/link leading to /srv/books, a missing /data/link/new.cat becomes
        // /srv/books/new.cat, the path it will have once made as an ordinary file.
        std::string real = joinPath(resolved, catalogue.substr(catalogue.rfind('/') + 1));
        std::free(resolved);
        return real;
    }
    return catalogue;
}

// Takes the lock beside the socket for as long as it lives, waiting for it at most waitMs. The wait looks at the
// lock again and again rather than blocking in flock: a blocked flock is restarted after a signal's handler, so
// that neither the bound nor a termination signal could end it.
class StartLock
{
public:
    enum class State
    {
        Held,
        Failed, // no lock file: nothing to wait for
        HeldElsewhere, // beyond the wait
        Stopped,
    };

    StartLock(const QString& socketPath, int waitMs, const std::function<bool()>& stopRequested)
        : m_fd(::open(QFile::encodeName(socketPath + QStringLiteral(".lock")).constData(),
            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (!m_fd.isOpen())
            return;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0) {
                m_state = State::Held;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            if (stopRequested && stopRequested()) {
                m_state = State::Stopped;
                return;
            }
            if (waited.elapsed() >= waitMs) {
                m_state = State::HeldElsewhere;
                return;
            }
            ::usleep(kLockPollMs * 1000);
        }
    }
    State state() const { return m_state; }

private:
    FileDescriptor m_fd;
    State m_state = State::Failed;
};

// Whether path fits a local socket's address, its terminating zero with it.
bool fitsSocketAddress(const QString& path)
{
    return std::size_t(QFile::encodeName(path).size()) < sizeof(sockaddr_un::sun_path);
}

// Where the user's own directory for sockets is in a temporary directory.
QString ownSocketDirectoryIn(const QString& temporary)
{
    return temporary + QStringLiteral("/vellora-%1").arg(::getuid());
}

// The user's own directory for sockets whose runtime directory is too long a path: made if missing, and taken only
// while it is a directory (not a link) of the user's that nobody else may enter, so that no other user can have
// planted it, or its sockets, there. Empty otherwise.
QString ownSocketDirectory(const QString& temporary)
{
    const QString directory = ownSocketDirectoryIn(temporary);
    const QByteArray encoded = QFile::encodeName(directory);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat info = {};
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & 077) != 0) {
        std::fprintf(
            stderr, "vellora: %s is not a directory of this user's alone; no window handover\n", encoded.constData());
        return {};
    }
    return directory;
}

// The kernel supplies these credentials for the connected socket, so they don't depend on anything
// the peer writes.
bool peerIsThisUser(const QLocalSocket& socket)
{
    ucred peer = {};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
        && peer.uid == ::getuid();
}

} // namespace

WindowHandover::WindowHandover(const std::string& catalogue, QObject* parent)
    : QObject(parent)
    , m_catalogue(catalogue)
    , m_socketPath(socketPath(catalogue))
{
}

WindowHandover::~WindowHandover() = default;

QString WindowHandover::socketPath(const std::string& catalogue)
{
    if (catalogue.empty())
        return {};
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    const std::string real = realPathOf(catalogue);
    const QByteArray hash
        = QCryptographicHash::hash(QByteArray(real.data(), qsizetype(real.size())), QCryptographicHash::Sha256)
              .toHex()
              .left(32);
    const QString name = QStringLiteral("/vellora-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
    if (fitsSocketAddress(runtime + name))
        return runtime + name;
    // The temporary directory the environment names, or /tmp where that is too long a path as well.
    for (const QString& temporary : {QDir::tempPath(), QStringLiteral("/tmp")}) {
        if (!fitsSocketAddress(ownSocketDirectoryIn(temporary) + name + QStringLiteral(".lock")))
            continue;
        const QString own = ownSocketDirectory(temporary);
        return own.isEmpty() ? QString() : own + name;
    }
    return {};
}

void WindowHandover::tellNoAnswer(const std::string& catalogue)
{
    std::fprintf(stderr, "vellora: the window running on %s does not answer\n", catalogue.c_str());
    MessageBox::error(nullptr, tr("Error"),
        tr("Vellora is already running on the catalogue\n%1\nbut does not answer.").arg(shownPath(catalogue)));
}

WindowHandover::Start WindowHandover::start()
{
    if (m_socketPath.isEmpty())
        return Start::Alone;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto lock = std::make_unique<StartLock>(m_socketPath, m_waits.lockMs, m_stopRequested);
        switch (lock->state()) {
        case StartLock::State::Held:
            break;
        case StartLock::State::Failed:
            return Start::Alone;
        case StartLock::State::HeldElsewhere:
            return Start::NoAnswer;
        case StartLock::State::Stopped:
            return Start::Stopped;
        }
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(m_waits.connectMs)) {
            // The lock goes before the wait for the answer: the window asked may take its time, and other starts
            // need not wait for it.
            lock.reset();
            switch (ask(socket)) {
            case Asked::Shown:
                return Start::HandedOver;
            case Asked::NoAnswer:
                return Start::NoAnswer;
            case Asked::Gone:
                continue; // it was ending: look again
            }
        }
        // Nobody listens: a socket left there is a dead window's.
        QLocalServer::removeServer(m_socketPath);
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(m_socketPath)) {
            std::fprintf(stderr, "vellora: cannot listen on %s: %s\n", QFile::encodeName(m_socketPath).constData(),
                m_server->errorString().toLocal8Bit().constData());
            delete m_server;
            m_server = nullptr;
            return Start::Alone;
        }
        connect(m_server, &QLocalServer::newConnection, this, &WindowHandover::takeConnections);
        return Start::Listening;
    }
    return Start::NoAnswer;
}

WindowHandover::Asked WindowHandover::ask(QLocalSocket& socket)
{
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(m_waits.connectMs))
        return Asked::Gone;
    QByteArray said;
    QElapsedTimer waited;
    waited.start();
    while (!said.contains('\n') && said.size() <= kLongestLine) {
        // One bound for the whole answer, however it comes in pieces.
        const qint64 left = m_waits.answerMs - waited.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(int(left)))
            return socket.state() == QLocalSocket::ConnectedState ? Asked::NoAnswer : Asked::Gone;
        said += socket.readAll();
    }
    return said.startsWith(kAnswer) ? Asked::Shown : Asked::Gone;
}

void WindowHandover::serve()
{
    m_serving = true;
    takeConnections();
}

void WindowHandover::takeConnections()
{
    // newConnection can arrive before serve(); the connection then stays pending in the server,
    // and the call from serve() collects it.
    if (!m_serving || !m_server)
        return;
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The request may have arrived before readyRead was connected, and no further signal would
        // then announce it.
        answer(socket);
    }
}

void WindowHandover::answer(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        // A short piece without a line end is left in the buffer: after "sh" this returns, and
        // once "ow\n" follows, the next readyRead finds the full line.
        if (socket->bytesAvailable() > kLongestLine)
            socket->abort();
        return;
    }
    // One byte over the limit is enough: a longer line comes back cut and fails the comparison.
    const QByteArray line = socket->readLine(kLongestLine + 1);
    if (line != kRequest) {
        socket->abort();
        return;
    }
    emit showRequested();
    socket->write(kAnswer);
    socket->flush();
    // Closes only after pending bytes are written; the disconnected signal then deletes the
    // socket.
    socket->disconnectFromServer();
}

} // namespace vellora::app
