// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowHandover.h"

#include "FileContents.h"
#include "Form1.h"
#include "TempDirectory.h"
#include "app/MessageBox.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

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

#ifdef VELLORA_WINDOW_PATH
// The program started a second time beside a window on the same catalogue: that window is shown again (raised and
// made active, from minimized here), and the second start ends with 0 without a window or a save of its own.
TEST_F(WindowHandoverTest, ASecondStartShowsTheRunningWindowAndEnds)
{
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
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.path()));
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
#endif

} // namespace
