// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace vellora::test {

// A terminal for the tool to write to: the test reads what it shows from the other side. Raw, so that what
// arrives is byte for byte what the tool wrote (no LF turned into CR LF).
class Terminal
{
public:
    Terminal()
    {
        if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        fcntl(m_master, F_SETFD, FD_CLOEXEC);
        fcntl(m_slave, F_SETFD, FD_CLOEXEC);
        termios mode;
        tcgetattr(m_slave, &mode);
        cfmakeraw(&mode);
        tcsetattr(m_slave, TCSANOW, &mode);
    }
    ~Terminal()
    {
        closeSlave();
        if (m_master >= 0)
            ::close(m_master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    int slave() const { return m_slave; }
    // Once the tool has its copy; the master then sees the end when the tool is gone.
    void closeSlave()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        m_slave = -1;
    }
    // Everything shown until the last writer closed its side (EIO on Linux).
    std::string readAll()
    {
        std::string shown;
        char block[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, block, sizeof block);
            if (n <= 0)
                break;
            shown.append(block, static_cast<std::size_t>(n));
        }
        return shown;
    }

private:
    int m_master = -1;
    int m_slave = -1;
};

// The tool as a process of its own, started with its output going to files or a terminal and its input empty.
// The descriptors a test opens for it are close-on-exec, so that each reaches only the process it is named for.
class CliProcess
{
public:
    struct Output
    {
        std::string outPath; // used when outFd < 0
        std::string errPath; // used when errFd < 0
        int outFd = -1;
        int errFd = -1;
        std::string workingDirectory; // the test's own when empty
        int fd3 = -1; // when set, becomes the tool's fd 3
        // The tool starts without standard output, as after >&- in a shell.
        bool closeOut = false;

        static Output toFiles(const std::string& out, const std::string& err)
        {
            Output output;
            output.outPath = out;
            output.errPath = err;
            return output;
        }
    };

    CliProcess(const std::vector<std::string>& arguments, const Output& output, const char* program = VELLORA_CLI_PATH)
    {
        // In a test run again as nobody, the copy of the program that user can reach.
        std::vector<std::string> argv {carriedProgram(program)};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!output.workingDirectory.empty())
            posix_spawn_file_actions_addchdir_np(&actions, output.workingDirectory.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (output.closeOut)
            posix_spawn_file_actions_addclose(&actions, 1);
        else if (output.outFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, output.outFd, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, output.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output.errFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, output.errFd, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, output.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output.fd3 >= 0)
            posix_spawn_file_actions_adddup2(&actions, output.fd3, 3);
        // The test may have the signals it sends blocked or ignored itself; the tool starts as a shell would start it.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t caught;
        sigemptyset(&caught);
        for (const int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&caught, s);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &caught);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (posix_spawn(&m_pid, raw[0], &actions, &attributes, raw.data(), environ) != 0) {
            ADD_FAILURE() << "cannot start " << raw[0];
            m_pid = -1;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CliProcess()
    {
        if (m_pid > 0 && !m_waited) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool signal(int number) const { return m_pid > 0 && ::kill(m_pid, number) == 0; }

    // The exit code, or -1 when the process did not exit by itself (a signal ended it).
    int wait()
    {
        if (m_pid <= 0)
            return -1;
        if (!m_waited) {
            while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) { }
            m_waited = true;
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_waited = false;
};

} // namespace vellora::test
