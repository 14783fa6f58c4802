// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace vellora::test {

// Where the run as nobody finds its copies of the programs it was given (rerunAsNobody's carried).
inline constexpr char kCarriedDirectoryVariable[] = "VELLORA_TEST_CARRIED_DIR";

// The program to run at path: in the run as nobody, the copy rerunAsNobody carried to where that user can reach
// it; otherwise path itself.
inline std::string carriedProgram(const std::string& path)
{
    const char* carried = std::getenv(kCarriedDirectoryVariable);
    if (!carried || !*carried)
        return path;
    return std::string(carried) + "/" + std::filesystem::path(path).filename().string();
}

// Why the user nobody cannot run a program in directory: a directory on the way they may not search, or a mount
// that runs no program. Empty when they can.
inline std::string unreachableByOthers(const std::string& directory)
{
    struct statvfs mount = {};
    if (::statvfs(directory.c_str(), &mount) == 0 && (mount.f_flag & ST_NOEXEC))
        return directory + " is on a mount that runs no program (noexec)";
    for (std::filesystem::path at = directory;; at = at.parent_path()) {
        struct stat info = {};
        if (::stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            return at.string() + " is not open to other users";
        if (at == at.root_path() || at.parent_path() == at)
            return {};
    }
}

// Root passes every permission check, so a test of what a user may not do proves nothing as root. When this
// process is root, rerunAsNobody() runs the current test again in a child, as the user and group nobody (65534)
// with no supplementary groups, through setpriv, and reports that run's result here; it returns true, and the
// caller returns at once. Otherwise (not root, or already that child) it returns false and the caller goes on
// with the test. The extra environment reaches the child, for a fixture that only root could make.
//
// The checkout (and so the build) may be root's alone (a clone in /root, under a mktemp -d folder), so the child
// never runs anything from there: the test executable, and the programs carried that the test runs (found in the
// child through carriedProgram), are copied first to a fresh directory under the test temporary directory that
// every user may search, and the child starts in it. Where no such place can be had, the test is skipped with a
// line that says why.
inline bool rerunAsNobody(const std::vector<std::pair<std::string, std::string>>& extraEnvironment = {},
    const std::vector<std::string>& carried = {})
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

    const TempDirectory place(0755);
    const auto skip = [](const std::string& why) {
        const std::string line = "skipped: the test must run as the user nobody, who cannot run it: " + why;
        GTEST_MESSAGE_(line.c_str(), ::testing::TestPartResult::kSkip);
    };
    if (const std::string why = unreachableByOthers(place.path()); !why.empty()) {
        skip(why);
        return true;
    }
    std::vector<std::string> programs {self};
    programs.insert(programs.end(), carried.begin(), carried.end());
    for (const std::string& program : programs) {
        const std::string copy = place.path() + "/" + std::filesystem::path(program).filename().string();
        std::error_code error;
        std::filesystem::copy_file(program, copy, error);
        if (error || ::chmod(copy.c_str(), 0755) != 0) {
            skip("cannot copy " + program + " to " + copy + ": " + error.message());
            return true;
        }
    }
    const std::string runnable = place.path() + "/" + std::filesystem::path(self).filename().string();

    std::vector<std::string> arguments
        = {"setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups", runnable, filter, "--gtest_color=no"};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::string_view(*entry).rfind(std::string(kCarriedDirectoryVariable) + "=", 0) != 0)
            environment.emplace_back(*entry);
    }
    environment.push_back(std::string(kCarriedDirectoryVariable) + "=" + place.path());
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
    posix_spawn_file_actions_addchdir_np(&actions, place.path().c_str());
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
