// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "FileContents.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace vellora::test {

struct Outcome
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A directory of its own under the test temporary directory, open to every user (so that a program run as
// another user can reach what is inside), removed with everything in it afterwards.
class SharedTempDirectory : public TempDirectory
{
public:
    SharedTempDirectory()
        : TempDirectory(0755)
    {
    }
};

inline std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    return environment;
}

// Runs a program (looked up in PATH) with no terminal, its output captured; never through a shell.
inline Outcome run(
    const std::vector<std::string>& arguments, const std::vector<std::string>& environment = currentEnvironment())
{
    static SharedTempDirectory captures;
    static int serial = 0;
    const std::string outPath = captures.pathOf(std::to_string(++serial) + ".out");
    const std::string errPath = captures.pathOf(std::to_string(serial) + ".err");

    std::vector<std::string> argv = arguments;
    std::vector<std::string> envp = environment;
    std::vector<char*> rawArgv;
    for (auto& a : argv)
        rawArgv.push_back(a.data());
    rawArgv.push_back(nullptr);
    std::vector<char*> rawEnvp;
    for (auto& e : envp)
        rawEnvp.push_back(e.data());
    rawEnvp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Outcome outcome;
    const int spawned = posix_spawnp(&pid, rawArgv[0], &actions, nullptr, rawArgv.data(), rawEnvp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        outcome.err = "cannot start " + arguments.front();
        return outcome;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = readFile(outPath);
    outcome.err = readFile(errPath);
    return outcome;
}

// One install of this build, by cmake --install, into a fresh prefix of its own; made on first use, once per
// process, removed when the process ends.
class Installed
{
public:
    static const Installed& prefix()
    {
        static const Installed installed;
        return installed;
    }

    const std::string& path() const { return m_prefix; }
    std::string pathOf(const std::string& relative) const { return m_prefix + "/" + relative; }
    const std::string& root() const { return m_root.path(); }

private:
    Installed()
        : m_prefix(m_root.pathOf("prefix"))
    {
        const Outcome install = run({VELLORA_CMAKE_COMMAND, "--install", VELLORA_BUILD_DIR, "--prefix", m_prefix});
        if (install.exitCode != 0)
            throw std::runtime_error("cmake --install failed:\n" + install.out + install.err);
    }

    SharedTempDirectory m_root;
    std::string m_prefix;
};

} // namespace vellora::test
