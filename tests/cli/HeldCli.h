// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CliProcess.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vellora::test {

// vellora-cli held at checkpoints of its run (held/HeldCliMain.cpp): started, it runs until it stands at the
// first of its points, and goes on from each only when the test lets it.
class HeldCli
{
public:
    // points: comma-separated, as the program takes them ("book=3", "saving,saved").
    HeldCli(const std::string& points, const std::vector<std::string>& arguments, CliProcess::Output output)
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            ADD_FAILURE() << "socketpair failed";
            return;
        }
        m_control = ends[0];
        output.fd3 = ends[1];
        std::vector<std::string> all {points};
        all.insert(all.end(), arguments.begin(), arguments.end());
        m_process = std::make_unique<CliProcess>(all, output, VELLORA_HELD_CLI_PATH);
        // The program's end is the program's alone now, so that its exit reads as the end of the socket.
        ::close(ends[1]);
    }
    ~HeldCli()
    {
        m_process.reset();
        if (m_control >= 0)
            ::close(m_control);
    }
    HeldCli(const HeldCli&) = delete;
    HeldCli& operator=(const HeldCli&) = delete;

    CliProcess& process() { return *m_process; }
    pid_t pid() const { return m_process ? m_process->pid() : -1; }

    // Waits until the command stands at its next point; false when it ended first.
    bool awaitPoint()
    {
        char byte;
        ssize_t got;
        while ((got = ::recv(m_control, &byte, 1, 0)) < 0 && errno == EINTR) { }
        return got == 1;
    }
    // Lets it go on at once.
    void release() { send('g'); }
    // Lets it go on once the signal sent to it has been recorded.
    void releaseOnceStopAsked() { send('s'); }

private:
    void send(char byte)
    {
        if (::send(m_control, &byte, 1, MSG_NOSIGNAL) != 1)
            ADD_FAILURE() << "the held command is gone";
    }

    int m_control = -1;
    std::unique_ptr<CliProcess> m_process;
};

} // namespace vellora::test
