/*
 * Checks where the window's data file is placed, starting from the path of the executable. The
 * location rules get their view of the system from a LocationEnvironment, so two tests replace its
 * file checks with lambdas and need no real directories. The last test compares the result with
 * the running process's own path.
 */
#include "DataPath.h"

#include <gtest/gtest.h>

#include <climits>

#include <unistd.h>

namespace {

using vellora::app::directoryOfExecutable;
using vellora::app::LocationEnvironment;
using vellora::app::windowDataPath;

// A program directly under the root keeps the slash as its directory. Linux adds " (deleted)" to
// the path of a removed executable; it follows the last slash and so is cut off with the name.
TEST(DataPath, TheExecutablesDirectoryIsEverythingBeforeItsName)
{
    struct Case
    {
        const char* executable;
        const char* directory;
    };
    for (const Case& c : {Case {"/opt/vellora/vellora", "/opt/vellora"}, Case {"/vellora", "/"},
             Case {"/a.b/c.d/vellora.bin", "/a.b/c.d"}, Case {"/home/u/\xff\xfe/vellora", "/home/u/\xff\xfe"},
             Case {"/tmp/vellora (deleted)", "/tmp"}})
        EXPECT_EQ(directoryOfExecutable(c.executable), c.directory) << c.executable;
}

// Where the place is chosen, by one function: beside a writable directory, else in the user's data directory.
TEST(DataPath, IsTheCatalogueLocationOfTheExecutablesDirectory)
{
    LocationEnvironment env;
    env.xdgDataHome = "/data";
    env.home = "/home/u";
    env.exists = [](const std::string&) { return false; };
    env.writableDirectory = [](const std::string& directory) { return directory == "/opt/portable"; };
    EXPECT_EQ(windowDataPath(std::string("/opt/portable/vellora"), env), "/opt/portable/Vellora.dat");
    EXPECT_EQ(windowDataPath(std::string("/usr/bin/vellora"), env), "/data/vellora/Vellora.dat");
}

TEST(DataPath, FollowsTheRunningProgramAsTheKernelReportsIt)
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
    ASSERT_GT(length, 0);
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string directory(self, static_cast<std::size_t>(length));
    directory.resize(directory.rfind('/'));
    EXPECT_EQ(vellora::app::executableDirectory(), directory);
    LocationEnvironment env;
    env.exists = [](const std::string&) { return false; };
    env.writableDirectory = [](const std::string&) { return true; };
    // Without a given path, the running program's own directory is used.
    EXPECT_EQ(windowDataPath(std::nullopt, env), directory + "/Vellora.dat");
}

} // namespace
