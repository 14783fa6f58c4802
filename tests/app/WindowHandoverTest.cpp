// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowHandover.h"

#include "FileContents.h"
#include "Form1.h"
#include "ScopedEnvironment.h"
#include "TempDirectory.h"
#include "TerminationSignals.h"
#include "app/MessageBox.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using vellora::app::WindowHandover;
using vellora::test::readFile;
using vellora::test::TempDirectory;

// The user's runtime directory for one test: a directory of the test's own, the user's alone.
class ScopedRuntimeDirectory
{
public:
    ScopedRuntimeDirectory()
    {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            m_old = old;
        ::setenv("XDG_RUNTIME_DIR", m_dir.path().c_str(), 1);
    }
    ~ScopedRuntimeDirectory()
    {
        if (m_old)
            ::setenv("XDG_RUNTIME_DIR", m_old->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    ScopedRuntimeDirectory(const ScopedRuntimeDirectory&) = delete;
    ScopedRuntimeDirectory& operator=(const ScopedRuntimeDirectory&) = delete;

    const std::string& path() const { return m_dir.path(); }

private:
    TempDirectory m_dir;
    std::optional<std::string> m_old;
};

class WindowHandoverTest : public ::testing::Test
{
protected:
    ScopedRuntimeDirectory runtime;
    TempDirectory dir;
};

TEST_F(WindowHandoverTest, TwoNamesOfOneCatalogueMeetOnOneSocketInTheRuntimeDirectory)
{
    ASSERT_EQ(::mkdir(dir.pathOf("real").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(dir.pathOf("real").c_str(), dir.pathOf("link").c_str()), 0);
    dir.write("real/Vellora.dat", "");
    ASSERT_EQ(::symlink("real/Vellora.dat", dir.pathOf("named.dat").c_str()), 0);
    const QString socket = WindowHandover::socketPath(dir.pathOf("real/Vellora.dat"));
    EXPECT_TRUE(socket.startsWith(QString::fromStdString(runtime.path() + "/vellora-" + std::to_string(::getuid()))))
        << socket.toStdString();
    EXPECT_EQ(WindowHandover::socketPath(dir.pathOf("link/Vellora.dat")), socket);
    EXPECT_EQ(WindowHandover::socketPath(dir.pathOf("named.dat")), socket);
    EXPECT_EQ(WindowHandover::socketPath(dir.pathOf("link/../real/Vellora.dat")), socket);
    // One that is not there yet is named by its directory's real path.
    EXPECT_EQ(
        WindowHandover::socketPath(dir.pathOf("link/New.dat")), WindowHandover::socketPath(dir.pathOf("real/New.dat")));
    EXPECT_NE(WindowHandover::socketPath(dir.pathOf("real/Other.dat")), socket);
}

// The first start listens, for its user alone; a socket a dead window left behind does not stop it.
TEST_F(WindowHandoverTest, TheFirstStartListensForItsUserAloneAlsoOverADeadWindowsSocket)
{
    const std::string catalogue = dir.pathOf("Vellora.dat");
    const QByteArray stale = QFile::encodeName(WindowHandover::socketPath(catalogue));
    {
        // Bound and closed: the file stays, nobody listens.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, stale.constData(), std::size_t(stale.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    WindowHandover handover(catalogue);
    ASSERT_EQ(handover.start(), WindowHandover::Start::Listening);
    struct stat info = {};
    ASSERT_EQ(::stat(stale.constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << "others may connect";
    EXPECT_EQ(info.st_uid, ::getuid());
}

// Until the window is there to show (serve), a request waits unanswered; then it is answered once shown. A line that
// is not a request is dropped unanswered.
TEST_F(WindowHandoverTest, ARequestIsAnsweredOnceTheWindowServesAndAnythingElseIsDropped)
{
    WindowHandover handover(dir.pathOf("Vellora.dat"));
    ASSERT_EQ(handover.start(), WindowHandover::Start::Listening);
    QSignalSpy shown(&handover, &WindowHandover::showRequested);
    auto* server = handover.findChild<QLocalServer*>();
    ASSERT_NE(server, nullptr);

    QLocalSocket early;
    early.connectToServer(WindowHandover::socketPath(dir.pathOf("Vellora.dat")));
    ASSERT_TRUE(early.waitForConnected(5000));
    early.write("show\n");
    early.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->hasPendingConnections(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.count(), 0) << "answered before the window serves";
    EXPECT_EQ(early.bytesAvailable(), 0);

    handover.serve();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return early.bytesAvailable() > 0 || early.state() != QLocalSocket::ConnectedState; }));
    EXPECT_EQ(early.readAll(), "shown\n");
    EXPECT_EQ(shown.count(), 1);

    QLocalSocket stranger;
    stranger.connectToServer(WindowHandover::socketPath(dir.pathOf("Vellora.dat")));
    ASSERT_TRUE(stranger.waitForConnected(5000));
    stranger.write("raise everything\n");
    stranger.flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stranger.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(stranger.readAll(), "");
    EXPECT_EQ(shown.count(), 1);
}

// A socket that takes connections and never answers them, as a stopped window's does: the kernel queues them.
class FrozenWindow
{
public:
    explicit FrozenWindow(const QString& socketPath)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const QByteArray path = QFile::encodeName(socketPath);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        m_listening
            = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(m_fd, 8) == 0;
    }
    ~FrozenWindow() { ::close(m_fd); }
    FrozenWindow(const FrozenWindow&) = delete;
    FrozenWindow& operator=(const FrozenWindow&) = delete;
    bool listening() const { return m_listening; }

private:
    int m_fd;
    bool m_listening = false;
};

// The waits made short: what is waited for never comes, so only the outcome is looked at, not the time taken.
constexpr WindowHandover::Waits kShortWaits {50, 1000, 50};

TEST_F(WindowHandoverTest, AWindowThatDoesNotAnswerIsSaidToBeSoInABox)
{
    const std::string catalogue = dir.pathOf("Vellora.dat");
    const FrozenWindow frozen(WindowHandover::socketPath(catalogue));
    ASSERT_TRUE(frozen.listening());
    WindowHandover handover(catalogue);
    handover.setWaits(kShortWaits);
    EXPECT_EQ(handover.start(), WindowHandover::Start::NoAnswer);
    EXPECT_EQ(handover.findChild<QLocalServer*>(), nullptr) << "a second window listens";

    vellora::app::MessageBox::clearAnswers();
    vellora::app::MessageBox::takeShown();
    vellora::app::MessageBox::setNextAnswer(QMessageBox::Ok);
    ::testing::internal::CaptureStderr();
    WindowHandover::tellNoAnswer(catalogue);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "vellora: the window running on " + catalogue + " does not answer\n");
    const auto boxes = vellora::app::MessageBox::takeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front().caption, "Error");
    EXPECT_EQ(boxes.front().text,
        QString::fromStdString("Vellora is already running on the catalogue\n" + catalogue + "\nbut does not answer."));
    EXPECT_EQ(boxes.front().icon, QMessageBox::Critical);
}

// Another start holds the lock beside the socket (stopped part-way, say): the wait for it ends at its bound, or
// at once when a termination signal comes.
TEST_F(WindowHandoverTest, AStartWaitsForAHeldStartLockOnlySoLongAndNotPastATerminationSignal)
{
    const std::string catalogue = dir.pathOf("Vellora.dat");
    const QByteArray lockPath = QFile::encodeName(WindowHandover::socketPath(catalogue) + ".lock");
    const int held = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    {
        WindowHandover handover(catalogue);
        handover.setWaits({50, 1000, 1000});
        EXPECT_EQ(handover.start(), WindowHandover::Start::NoAnswer);
    }
    {
        // A wait as long as a person's: the signal, already there, ends it at its first look.
        vellora::app::TerminationSignals endRequests;
        EXPECT_FALSE(vellora::app::TerminationSignals::requested());
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(vellora::app::TerminationSignals::requested());
        WindowHandover handover(catalogue);
        handover.setWaits({24 * 3600 * 1000, 1000, 1000});
        handover.setStopCheck(&vellora::app::TerminationSignals::requested);
        EXPECT_EQ(handover.start(), WindowHandover::Start::Stopped);
    }
    ::close(held);
    // Let go, the lock is the next start's.
    WindowHandover handover(catalogue);
    handover.setWaits(kShortWaits);
    EXPECT_EQ(handover.start(), WindowHandover::Start::Listening);
}

// A runtime directory too deep for a socket's address (108 bytes): the socket goes to a directory of the user's
// own in the temporary directory instead, where the next start finds it too; one planted there for others to
// enter, or a link, is not used.
TEST_F(WindowHandoverTest, ARuntimeDirectoryTooLongForASocketGivesWayToOneOfTheUsersOwn)
{
    std::string deep = runtime.path();
    while (deep.size() < 120)
        deep += "/runtime-directory-of-some-length";
    std::filesystem::create_directories(deep);
    std::filesystem::permissions(deep, std::filesystem::perms::owner_all);
    const vellora::test::ScopedEnvironment longRuntime("XDG_RUNTIME_DIR", deep);
    const TempDirectory temporary;
    const vellora::test::ScopedEnvironment tmpdir("TMPDIR", temporary.path());
    const std::string catalogue = dir.pathOf("Vellora.dat");

    const QString socket = WindowHandover::socketPath(catalogue);
    const std::string own = temporary.pathOf("vellora-" + std::to_string(::getuid()));
    ASSERT_TRUE(socket.startsWith(QString::fromStdString(own + "/vellora-"))) << socket.toStdString();
    EXPECT_LT(QFile::encodeName(socket + ".lock").size(), 108);
    struct stat info = {};
    ASSERT_EQ(::lstat(own.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    {
        WindowHandover first(catalogue);
        ASSERT_EQ(first.start(), WindowHandover::Start::Listening);
        QLocalSocket second;
        second.connectToServer(WindowHandover::socketPath(catalogue));
        EXPECT_TRUE(second.waitForConnected(5000)) << second.errorString().toStdString();
    }

    // Others may enter it: not used, and the start goes on alone.
    ASSERT_EQ(::chmod(own.c_str(), 0777), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(WindowHandover::socketPath(catalogue), "");
    WindowHandover open(catalogue);
    EXPECT_EQ(open.start(), WindowHandover::Start::Alone);
    EXPECT_NE(
        ::testing::internal::GetCapturedStderr().find("is not a directory of this user's alone"), std::string::npos);
    std::filesystem::remove_all(own);
    // A link to a directory of the user's own is not it either.
    ASSERT_EQ(::mkdir(temporary.pathOf("elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(temporary.pathOf("elsewhere").c_str(), own.c_str()), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(WindowHandover::socketPath(catalogue), "");
    ::testing::internal::GetCapturedStderr();
}

#ifdef VELLORA_WINDOW_PATH
// The program started a second time beside a window on the same catalogue: that window is shown again (raised and
// made active, from minimized here), and the second start ends with 0 without a window or a save of its own.
class SecondStart : public WindowHandoverTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SecondStart, ShowsTheRunningWindowAndEnds)
{
    // A runtime directory too deep for the socket's name: both starts meet in the user's own directory instead.
    std::optional<vellora::test::ScopedEnvironment> deepRuntime;
    std::optional<vellora::test::ScopedEnvironment> tmpdir;
    if (GetParam()) {
        std::string deep = runtime.path();
        while (deep.size() < 120)
            deep += "/runtime-directory-of-some-length";
        std::filesystem::create_directories(deep);
        std::filesystem::permissions(deep, std::filesystem::perms::owner_all);
        deepRuntime.emplace("XDG_RUNTIME_DIR", deep);
        tmpdir.emplace("TMPDIR", dir.path());
    }
    // Copied beside the catalogue, so that both find it beside their executable.
    std::filesystem::copy_file(VELLORA_WINDOW_PATH, dir.pathOf("vellora"));
    dir.write("Vellora.dat", "Mine\r\n");
    vellora::app::MessageBox::clearAnswers();
    TForm1 form(dir.pathOf("vellora"));
    WindowHandover handover(form.dataPath());
    ASSERT_EQ(handover.start(), WindowHandover::Start::Listening);
    QObject::connect(&handover, &WindowHandover::showRequested, &form, &TForm1::bringToFront);
    form.showMinimized();
    handover.serve();
    ASSERT_TRUE(form.windowState() & Qt::WindowMinimized);

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#ifdef VELLORA_SOURCE_DIR
    // A sanitizer build reports leaks at exit; those of the system's libraries are not the program's.
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
        QStringLiteral("suppressions=" VELLORA_SOURCE_DIR "/tests/app/lsan-suppressions.txt"));
#endif
    second.setProcessEnvironment(environment);
    second.start(QString::fromStdString(dir.pathOf("vellora")), {});
    ASSERT_TRUE(second.waitForStarted());
    // The window answers from this event loop; the limit only keeps a broken start from hanging the suite.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 120000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QByteArray said = second.readAllStandardError();
    EXPECT_FALSE(said.contains("in use")) << said.toStdString();
    EXPECT_FALSE(form.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(readFile(dir.pathOf("Vellora.dat")), "Mine\r\n") << "the second start saved";

    form.catalogue().appendNode(nullptr, "More");
    form.close();
    vellora::app::MessageBox::takeShown();
    EXPECT_EQ(readFile(dir.pathOf("Vellora.dat")), "Mine\r\nMore\r\n");
}

INSTANTIATE_TEST_SUITE_P(RuntimeDirectories, SecondStart, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "TooLongForASocket" : "Short"; });
#endif

} // namespace
