// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/CatalogueLocation.h"
#include "TempDirectory.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

using vellora::catalogueLocation;
using vellora::ensureCatalogueDirectory;
using vellora::LocationEnvironment;

// Checks where the catalogue file is placed for a given executable, which paths count as system
// directories, how missing parent directories are made, what blocks a catalogue and where the
// running program lives. The placement rules are table-driven: each row becomes a
// LocationEnvironment whose callbacks answer from that row instead of the disk. The directory and
// blocking tests work on real files and modes, mostly in a TempDirectory of their own, and the
// last test compares with /proc/self/exe.
struct LocationCase
{
    const char* name;
    const char* executableDir;
    bool besideExists;
    bool writable;
    const char* xdgDataHome;
    const char* home;
    const char* expected;
    // The executable's directory is root's, in /usr or /bin (LocationEnvironment::systemDirectory).
    bool systemDirectory = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LocationCase; without it a failing case would be printed as raw bytes.
void PrintTo(const LocationCase& c, std::ostream* out)
{
    *out << c.name;
}

// A system where only the file beside (when besideExists) exists, and only executableDir may be written (when
// writable).
LocationEnvironment environmentFor(const LocationCase& c)
{
    LocationEnvironment env;
    env.xdgDataHome = c.xdgDataHome;
    env.home = c.home;
    const std::string dir = c.executableDir;
    // The root already ends in a slash: "/" gives "/Vellora.dat" and "/opt/books" gives
    // "/opt/books/Vellora.dat". A doubled slash would never equal the path asked for below.
    const std::string beside = (dir == "/" ? dir : dir + "/") + vellora::kCatalogueFileName;
    // The callbacks outlive this function's locals, so they capture copies; a reference to beside
    // or dir would dangle once env is returned.
    env.exists = [beside, exists = c.besideExists](const std::string& path) { return exists && path == beside; };
    env.writableDirectory
        = [dir, writable = c.writable](const std::string& directory) { return writable && directory == dir; };
    // Only the exact directory matches, so a question about its parent or a subdirectory is
    // answered with false.
    env.systemDirectory
        = [dir, system = c.systemDirectory](const std::string& directory) { return system && directory == dir; };
    return env;
}

class CatalogueLocation : public ::testing::TestWithParam<LocationCase>
{
};

TEST_P(CatalogueLocation, ChoosesBesideTheExecutableOrTheDataDirectory)
{
    const LocationCase& c = GetParam();
    EXPECT_EQ(catalogueLocation(c.executableDir, environmentFor(c)), c.expected);
}

// The rows fix the order of preference. A file already beside the executable wins, even if
// read-only; then a writable directory that is not the system's; then an absolute XDG data home;
// then .local/share below an absolute home; and beside the executable when none of these serves.
// With "/usr/bin" not writable and "data" as XDG data home, the relative value is passed over and
// "/home/u" gives "/home/u/.local/share/vellora/Vellora.dat".
INSTANTIATE_TEST_SUITE_P(Cases, CatalogueLocation,
    ::testing::Values(
        LocationCase {"PortableFolder", "/opt/books", false, true, "", "/home/u", "/opt/books/Vellora.dat"},
        LocationCase {
            "FileBesideInWritableFolder", "/opt/books", true, true, "/x", "/home/u", "/opt/books/Vellora.dat"},
        LocationCase {
            "FileBesideInReadOnlyFolderWins", "/usr/bin", true, false, "/x", "/home/u", "/usr/bin/Vellora.dat"},
        LocationCase {
            "SystemPrefixUsesXdgDataHome", "/usr/bin", false, false, "/data", "/home/u", "/data/vellora/Vellora.dat"},
        LocationCase {
            "XdgDataHomeWithTrailingSlash", "/usr/bin", false, false, "/data/", "/home/u", "/data/vellora/Vellora.dat"},
        LocationCase {"XdgDataHomeUnsetMeansLocalShare", "/usr/bin", false, false, "", "/home/u",
            "/home/u/.local/share/vellora/Vellora.dat"},
        LocationCase {"RelativeXdgDataHomeIsIgnored", "/usr/bin", false, false, "data", "/home/u",
            "/home/u/.local/share/vellora/Vellora.dat"},
        LocationCase {"HomeAtRoot", "/usr/bin", false, false, "", "/", "/.local/share/vellora/Vellora.dat"},
        LocationCase {"NoHomeAtAllStaysBeside", "/usr/bin", false, false, "", "", "/usr/bin/Vellora.dat"},
        LocationCase {"RelativeHomeStaysBeside", "/usr/bin", false, false, "", "home", "/usr/bin/Vellora.dat"},
        LocationCase {"ExecutableAtTheRoot", "/", false, true, "", "/home/u", "/Vellora.dat"},
        LocationCase {"ExecutableAtTheRootReadOnly", "/", false, false, "", "/home/u",
            "/home/u/.local/share/vellora/Vellora.dat"},
        LocationCase {"DirectoryNameWithDots", "/opt/v.1.0", false, true, "", "/home/u", "/opt/v.1.0/Vellora.dat"},
        // Root, or a group that may write /usr/local/bin, may make a file there; every other user would find it
        // first and could not save it. Their own data directory is theirs.
        LocationCase {"WritableSystemDirectoryUsesTheDataDirectory", "/usr/bin", false, true, "", "/root",
            "/root/.local/share/vellora/Vellora.dat", true},
        LocationCase {"WritableUsrLocalBinUsesTheDataDirectory", "/usr/local/bin", false, true, "/data", "/home/u",
            "/data/vellora/Vellora.dat", true},
        LocationCase {"FileBesideInASystemDirectoryStillWins", "/usr/bin", true, true, "", "/root",
            "/usr/bin/Vellora.dat", true}),
    [](const ::testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

TEST(InSystemHierarchy, HoldsUsrBinSbinAndLibAndNothingElse)
{
    for (const char* inside : {"/usr", "/usr/bin", "/usr/local/bin", "/usr/lib/x86_64-linux-gnu", "/bin", "/sbin",
             "/lib", "/lib64", "/lib32", "/libx32/x"}) {
        EXPECT_TRUE(vellora::inSystemHierarchy(inside)) << inside;
    }
    // The near misses show that a match starts at the root and ends at a whole component:
    // "/srv/usr/bin" has usr too deep, while "/usr2/bin" and "/lib640" merely begin with the same
    // letters.
    for (const char* outside : {"/", "/opt/books", "/home/u/.local/bin", "/usr2/bin", "/binaries", "/library",
             "/lib640", "/srv/usr/bin", "/root", "/tmp/usr"}) {
        EXPECT_FALSE(vellora::inSystemHierarchy(outside)) << outside;
    }
}

mode_t modeOf(const std::string& path)
{
    // Zeroed so that a failed stat returns mode 0, which is neither a directory nor a regular
    // file. ASSERT_EQ cannot be used here, as it needs a function returning void.
    struct stat info = {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

TEST(EnsureCatalogueDirectory, MakesEveryMissingLevelForTheUserAlone)
{
    vellora::test::TempDirectory dir;
    const std::string data = dir.pathOf("data");
    ensureCatalogueDirectory(data + "/share/vellora/Vellora.dat");
    for (const std::string& level : {data, data + "/share", data + "/share/vellora"}) {
        EXPECT_TRUE(S_ISDIR(modeOf(level))) << level;
        // The mask drops the file type and the set-id and sticky bits, leaving the permissions to
        // compare.
        EXPECT_EQ(modeOf(level) & 0777, 0700u) << level;
    }
    struct stat info;
    EXPECT_NE(stat((data + "/share/vellora/Vellora.dat").c_str(), &info), 0) << "the file is the saver's to make";
}

TEST(EnsureCatalogueDirectory, LeavesAnExistingDirectoryAsItIs)
{
    vellora::test::TempDirectory dir;
    // Set explicitly so that the umask does not matter, and different from the 0700 given to new
    // directories, so a changed mode would show.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    dir.write("Vellora.dat", "Author\r\n");
    ensureCatalogueDirectory(dir.pathOf("Vellora.dat"));
    EXPECT_EQ(modeOf(dir.path()) & 0777, 0755u);
    EXPECT_TRUE(S_ISREG(modeOf(dir.pathOf("Vellora.dat"))));
}

TEST(EnsureCatalogueDirectory, NamesALevelThatIsAFile)
{
    vellora::test::TempDirectory dir;
    const std::string blocker = dir.write("vellora", "not a directory");
    // Caught by hand because both the code and the text are examined. FAIL returns from the test
    // without throwing, so the handler does not swallow it.
    try {
        ensureCatalogueDirectory(blocker + "/Vellora.dat");
        FAIL() << "a file in the way must not pass";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::not_a_directory);
        EXPECT_NE(std::string(e.what()).find(blocker), std::string::npos) << e.what();
    }
    try {
        ensureCatalogueDirectory(blocker + "/deeper/Vellora.dat");
        FAIL() << "a file in the way must not pass";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find(blocker), std::string::npos) << e.what();
    }
}

TEST(CatalogueBlockedAt, IsNothingWhereTheFileIsOrCanBeMade)
{
    vellora::test::TempDirectory dir;
    const std::string there = dir.write("Vellora.dat", "A\r\n");
    EXPECT_EQ(vellora::catalogueBlockedAt(there), "");
    EXPECT_EQ(vellora::catalogueBlockedAt(dir.pathOf("new.dat")), "");
    // Four levels are missing here, and asking must not make them: the next step writes a plain
    // file named "home" in the same place.
    EXPECT_EQ(vellora::catalogueBlockedAt(dir.pathOf("home/.local/share/vellora/Vellora.dat")), "");
    // A file where a directory would have to be made: not even root can make the catalogue.
    dir.write("home", "");
    EXPECT_EQ(vellora::catalogueBlockedAt(dir.pathOf("home/.local/share/vellora/Vellora.dat")), dir.pathOf("home"));
    EXPECT_EQ(vellora::catalogueBlockedAt(there + "/Vellora.dat"), there);
}

// A user whose home directory does not exist: the catalogue's directories would have to be made in the root.
TEST(CatalogueBlockedAt, IsTheNearestDirectoryThereThatTheUserMayNotWrite)
{
    // Root may write whatever the modes say, so the checks below mean something only for an
    // ordinary user.
    if (vellora::test::rerunAsNobody())
        return;
    EXPECT_EQ(vellora::catalogueBlockedAt("/nonexistent/.local/share/vellora/Vellora.dat"), "/");
    vellora::test::TempDirectory dir;
    // Mode 0500 lets the user list and enter the directory but make nothing in it.
    ASSERT_EQ(::mkdir(dir.pathOf("closed").c_str(), 0500), 0);
    EXPECT_EQ(vellora::catalogueBlockedAt(dir.pathOf("closed/vellora/Vellora.dat")), dir.pathOf("closed"));
    EXPECT_EQ(vellora::catalogueBlockedAt(dir.pathOf("closed/Vellora.dat")), dir.pathOf("closed"));
}

TEST(ExecutableDirectory, IsTheDirectoryOfThisTestProgramAsTheKernelReportsIt)
{
    const std::string directory = vellora::executableDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.front(), '/');
    EXPECT_NE(directory.back(), '/');
    struct stat self = {};
    struct stat beside = {};
    ASSERT_EQ(stat("/proc/self/exe", &self), 0);
    // Relies on the test binary being named storage_tests; renaming the build target means
    // changing this too.
    ASSERT_EQ(stat((directory + "/storage_tests").c_str(), &beside), 0) << directory;
    EXPECT_EQ(self.st_ino, beside.st_ino);

    // The kernel's own path, links in it kept, not one that reaches the same file another way.
    char reported[PATH_MAX];
    // readlink adds no terminating NUL, so the string is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", reported, sizeof reported);
    ASSERT_GT(length, 0);
    const std::string path(reported, static_cast<std::size_t>(length));
    EXPECT_EQ(directory, path.substr(0, path.rfind('/')));
}

} // namespace
