#include "DataPath.h"

#include <gtest/gtest.h>

#include <climits>

#include <unistd.h>

namespace {

using vellora::app::catalogueBeside;

TEST(DataPath, IsTheExecutablesDirectoryAndVelloraDat)
{
    struct Case
    {
        const char* executable;
        const char* catalogue;
    };
    for (const Case& c : {Case {"/opt/vellora/vellora", "/opt/vellora/Vellora.dat"}, Case {"/vellora", "/Vellora.dat"},
             Case {"/a.b/c.d/vellora.bin", "/a.b/c.d/Vellora.dat"},
             Case {"/home/u/\xff\xfe/vellora", "/home/u/\xff\xfe/Vellora.dat"},
             Case {"/tmp/vellora (deleted)", "/tmp/Vellora.dat"}})
        EXPECT_EQ(catalogueBeside(c.executable), c.catalogue) << c.executable;
}

TEST(DataPath, FollowsTheRunningProgramAsTheKernelReportsIt)
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
    ASSERT_GT(length, 0);
    std::string directory(self, static_cast<std::size_t>(length));
    directory.resize(directory.rfind('/') + 1);
    EXPECT_EQ(vellora::app::catalogueBesideExecutable(), directory + "Vellora.dat");
}

} // namespace
