// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace vellora::test {

// Root passes every permission check, so a test of what a user may not do proves nothing as root. When this
// process is root, rerunAsNobody() runs the current test again in a child, as the user and group nobody (65534)
// with no supplementary groups, through setpriv, and reports that run's result here; it returns true, and the
// caller returns at once. Otherwise (not root, or already that child) it returns false and the caller goes on
// with the test. The extra environment reaches the child, for a fixture that only root could make.
inline bool rerunAsNobody(const std::vector<std::pair<std::string, std::string>>& extraEnvironment = {})
{
    if (::geteuid() != 0)
        return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        ADD_FAILURE() << "cannot find the test executable to run it as nobody";
        return true;
    }
    self[length] = '\0';

    std::vector<std::string> arguments
        = {"setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups", self, filter, "--gtest_color=no"};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    for (const auto& [name, value] : extraEnvironment)
        environment.push_back(name + "=" + value);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return true;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "setpriv", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    }
    ::close(output[0]);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start setpriv (util-linux) to run this test as nobody";
        return true;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::cout << "---- as nobody ----\n" << text << "---- end of the run as nobody ----\n";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run as nobody failed";
    // A filter that matched nothing also exits 0: the run must have passed this one test.
    EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << "the run as nobody did not run the test";
    return true;
}

} // namespace vellora::test
