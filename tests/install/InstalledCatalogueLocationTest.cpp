// SPDX-License-Identifier: GPL-3.0-or-later

#include "Installed.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using vellora::test::Installed;
using vellora::test::Outcome;
using vellora::test::readFile;
using vellora::test::run;
using vellora::test::SharedTempDirectory;

// Checks where the catalogue is placed for a user who does not own the installed programs, and for
// one who keeps the program in a folder of their own. The fixture needs root: it copies the probe
// into the installed bin directory, makes a home for an unprivileged user and runs the probe under
// that user's id. The tests compare the path the probe prints with the files, owners and modes
// found on disk. The installed tree is shared by the whole process, so each test must clear its
// probe and catalogue out of bin, or the next would find a catalogue beside the program.
constexpr uid_t kUser = 65534;
// The same id as text for setpriv's arguments; the two must change together.
const char* const kUserId = "65534";

struct stat statOf(const std::string& path)
{
    // Zeroed, so that callers still read defined values after a failed lstat, which is reported
    // without leaving the test.
    struct stat info = {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

bool exists(const std::string& path)
{
    struct stat info;
    // lstat does not follow links, so a dangling link counts as existing too.
    return lstat(path.c_str(), &info) == 0;
}

// The installed tree belongs to root, as under a system prefix. The probe works out the catalogue's place the way
// the window does; a copy of it stands beside the installed programs, and a user without any privilege runs it
// with a home of their own.
class InstalledCatalogueLocation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp at once, which leaves m_bin empty; TearDown is still called.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the installed tree must belong to someone other than the user who runs it";
        m_bin = Installed::prefix().pathOf("bin");
        ASSERT_EQ(statOf(m_bin).st_uid, 0u);
        m_probe = placeProbe(m_bin);
        m_home = m_dir.pathOf("home");
        makeUserDirectory(m_home);
    }

    void TearDown() override
    {
        // The overloads with an error code do not throw, and in most tests there is no catalogue
        // in bin to remove.
        std::error_code ignored;
        // After a skip m_bin is empty, and the second path below would be "/Vellora.dat" in the
        // root directory.
        if (!m_bin.empty()) {
            std::filesystem::remove(m_probe, ignored);
            std::filesystem::remove(m_bin + "/Vellora.dat", ignored);
        }
    }

    static std::string placeProbe(const std::string& directory)
    {
        const std::string probe = directory + "/vellora-location-probe";
        // The probe works from the directory of its own executable, so a copy has to stand in the
        // directory under test.
        std::filesystem::copy_file(VELLORA_PROBE_PATH, probe, std::filesystem::copy_options::overwrite_existing);
        // Set explicitly, so that the other user can run the copy whatever mode the built probe
        // has.
        EXPECT_EQ(chmod(probe.c_str(), 0755), 0);
        return probe;
    }

    static void makeUserDirectory(const std::string& path)
    {
        // The directory must not exist yet. Root creates it, so it has to be handed over before
        // the user can write there.
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        ASSERT_EQ(chown(path.c_str(), kUser, kUser), 0) << path;
    }

    // Runs the probe as the unprivileged user: HOME is theirs, XDG_DATA_HOME only when given.
    Outcome runAsUser(
        const std::string& probe, const std::vector<std::string>& arguments, const std::string& xdgDataHome = "") const
    {
        std::vector<std::string> environment;
        // rfind with position 0 can match only at the start, which makes it a prefix test. Root's
        // own HOME and XDG_DATA_HOME are dropped here, or they would compete with the values added
        // below.
        for (const std::string& entry : vellora::test::currentEnvironment())
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0)
                environment.push_back(entry);
        environment.push_back("HOME=" + m_home);
        if (!xdgDataHome.empty())
            environment.push_back("XDG_DATA_HOME=" + xdgDataHome);
        // setpriv changes the ids, drops root's supplementary groups and then becomes the probe,
        // so the exit code and output that run() captures are the probe's own.
        std::vector<std::string> argv {"setpriv", "--reuid", kUserId, "--regid", kUserId, "--clear-groups", probe};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run(argv, environment);
    }

    SharedTempDirectory m_dir;
    std::string m_bin;
    std::string m_probe;
    std::string m_home;
};

TEST_F(InstalledCatalogueLocation, SystemPrefixWithoutCatalogueUsesTheUsersDataDirectory)
{
    const Outcome first = runAsUser(m_probe, {"--save"});
    const std::string expected = m_home + "/.local/share/vellora/Vellora.dat";
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, expected + "\n");
    EXPECT_EQ(first.err, "");

    const struct stat file = statOf(expected);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(file.st_uid, kUser);
    for (const std::string& level : {m_home + "/.local", m_home + "/.local/share", m_home + "/.local/share/vellora"}) {
        const struct stat directory = statOf(level);
        // Each level the probe had to create is closed to other users.
        EXPECT_EQ(directory.st_mode & 0777, 0700u) << level;
        EXPECT_EQ(directory.st_uid, kUser) << level;
    }
    EXPECT_FALSE(exists(m_bin + "/Vellora.dat"));

    // The next start finds the same catalogue, the directory being there now.
    const Outcome second = runAsUser(m_probe, {"--save"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.out, expected + "\n");
}

TEST_F(InstalledCatalogueLocation, SystemPrefixHonoursXdgDataHome)
{
    const std::string data = m_dir.pathOf("data");
    makeUserDirectory(data);
    const Outcome located = runAsUser(m_probe, {"--save"}, data);
    ASSERT_EQ(located.exitCode, 0) << located.err;
    EXPECT_EQ(located.out, data + "/vellora/Vellora.dat\n");
    EXPECT_TRUE(S_ISREG(statOf(data + "/vellora/Vellora.dat").st_mode));
    // With XDG_DATA_HOME set, nothing is created under the home directory.
    EXPECT_FALSE(exists(m_home + "/.local"));
}

TEST_F(InstalledCatalogueLocation, CatalogueBesideTheProgramWinsEvenWhenTheUserCannotWriteIt)
{
    const std::string beside = m_bin + "/Vellora.dat";
    const std::string catalogue = "Author\r\n\tTitle\r\n";
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the probe looks for it.
        std::ofstream(beside, std::ios::binary) << catalogue;
    }
    // Root owns the file, so this mode lets the other user read it but not write it.
    ASSERT_EQ(chmod(beside.c_str(), 0644), 0);

    EXPECT_EQ(runAsUser(m_probe, {}).out, beside + "\n");
    // Saving there fails (the window says so); the file stays as it was and no second catalogue appears.
    const Outcome save = runAsUser(m_probe, {"--save"});
    // The probe prints the place before it tries to save, so the path appears even though the save
    // then fails with exit code 1.
    EXPECT_EQ(save.out, beside + "\n");
    EXPECT_EQ(save.exitCode, 1);
    EXPECT_NE(save.err, "");
    EXPECT_EQ(readFile(beside), catalogue);
    EXPECT_FALSE(exists(m_home + "/.local"));
}

TEST_F(InstalledCatalogueLocation, PortableFolderOfTheUserKeepsItsCatalogueBesideTheProgram)
{
    const std::string folder = m_dir.pathOf("portable");
    makeUserDirectory(folder);
    // Here the user owns the folder and can write beside the program, unlike in bin. The copy lies
    // under m_dir and is removed with it, so TearDown need not know of it.
    const std::string probe = placeProbe(folder);
    const Outcome save = runAsUser(probe, {"--save"});
    ASSERT_EQ(save.exitCode, 0) << save.err;
    EXPECT_EQ(save.out, folder + "/Vellora.dat\n");
    EXPECT_EQ(statOf(folder + "/Vellora.dat").st_uid, kUser);
    EXPECT_FALSE(exists(m_home + "/.local"));
}

} // namespace
