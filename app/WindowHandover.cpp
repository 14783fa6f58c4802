// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowHandover.h"

#include "files/FileDescriptor.h"
#include "files/PathNames.h"

#include <QCryptographicHash>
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
#include <unistd.h>

namespace vellora::app {

namespace {

const QByteArray kRequest = "show\n";
const QByteArray kAnswer = "shown\n";
// A line longer than this is no request of ours.
constexpr qint64 kLongestLine = 64;
// Only the start's own steps are timed: the running window may be busy for a while (loading a large catalogue, a
// sort) before it reads the request.
constexpr int kConnectMs = 5000;
constexpr int kAnswerMs = 60000;
constexpr int kAttempts = 3;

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
        std::string real = joinPath(resolved, catalogue.substr(catalogue.rfind('/') + 1));
        std::free(resolved);
        return real;
    }
    return catalogue;
}

// Takes the lock beside the socket for as long as it lives.
class StartLock
{
public:
    explicit StartLock(const QString& socketPath)
        : m_fd(::open(QFile::encodeName(socketPath + QStringLiteral(".lock")).constData(),
            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (!m_fd.isOpen())
            return;
        int locked;
        while ((locked = ::flock(m_fd.get(), LOCK_EX)) != 0 && errno == EINTR) { }
        m_held = locked == 0;
    }
    bool held() const { return m_held; }

private:
    FileDescriptor m_fd;
    bool m_held = false;
};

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
    return runtime + QStringLiteral("/vellora-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

WindowHandover::Start WindowHandover::start()
{
    if (m_socketPath.isEmpty())
        return Start::Alone;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto lock = std::make_unique<StartLock>(m_socketPath);
        if (!lock->held())
            return Start::Alone;
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(kConnectMs)) {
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
    if (!socket.waitForBytesWritten(kConnectMs))
        return Asked::Gone;
    QByteArray said;
    while (!said.contains('\n') && said.size() <= kLongestLine) {
        if (!socket.waitForReadyRead(kAnswerMs))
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
        answer(socket);
    }
}

void WindowHandover::answer(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestLine)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kLongestLine + 1);
    if (line != kRequest) {
        socket->abort();
        return;
    }
    emit showRequested();
    socket->write(kAnswer);
    socket->flush();
    socket->disconnectFromServer();
}

} // namespace vellora::app
