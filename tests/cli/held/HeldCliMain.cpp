// SPDX-License-Identifier: GPL-3.0-or-later

// vellora-cli held at known points of its run, for the tests that send it a signal or start a second command while
// it stands there: the program as its own main runs it, with checkpoints that stop and wait for the test.
//
//   vellora-cli-held POINTS ARGUMENT...
//
// POINTS is a comma-separated list of loaded, book=N (after the Nth book is filed), saving and saved. Fd 3 is a
// socket to the test. At each point one byte is written to it, and the command stands until a byte comes back:
// 'g' goes on at once, 's' once a signal has asked the command to stop, whichever thread took it.

#include "cli/CommandCheckpoints.h"
#include "cli/Console.h"
#include "cli/Interruption.h"
#include "cli/Program.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kControl = 3;
// The exit code when the test is gone or the points cannot be read, apart from every code of the program's own.
constexpr int kHarnessFailure = 99;

class HeldAt : public vellora::cli::CommandCheckpoints
{
public:
    explicit HeldAt(std::set<std::string> points)
        : m_points(std::move(points))
    {
    }

    void catalogueLoaded() override { holdAt("loaded"); }
    void bookAdded(std::size_t count) override { holdAt("book=" + std::to_string(count)); }
    void saving() override { holdAt("saving"); }
    void saved() override { holdAt("saved"); }

private:
    void holdAt(const std::string& point)
    {
        if (!m_points.contains(point))
            return;
        char byte = '.';
        if (::send(kControl, &byte, 1, MSG_NOSIGNAL) != 1)
            std::_Exit(kHarnessFailure);
        ssize_t got;
        while ((got = ::recv(kControl, &byte, 1, 0)) < 0 && errno == EINTR) { }
        if (got != 1)
            std::_Exit(kHarnessFailure);
        // The signal may have been taken by another thread than this one: look until it is recorded.
        if (byte == 's')
            while (!vellora::cli::Interruption::requested())
                std::this_thread::sleep_for(std::chrono::microseconds(50));
    }

    std::set<std::string> m_points;
};

} // namespace

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    if (argc < 2) {
        std::cerr << "usage: vellora-cli-held POINTS ARGUMENT...\n";
        return kHarnessFailure;
    }
    std::set<std::string> points;
    std::istringstream list(argv[1]);
    for (std::string point; std::getline(list, point, ',');)
        points.insert(point);
    HeldAt held(std::move(points));
    return vellora::cli::runProgram(
        std::vector<std::string>(argv + 2, argv + argc), vellora::cli::standardConsole(), &held);
}
