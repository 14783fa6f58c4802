/*
 * Puts saves and opens of a catalogue file under real failures of the operating system and checks
 * that the file still holds a whole text, old or new. Full and read-only disks are small tmpfs
 * mounts, spoiled after the old catalogue is written; the lock and the kills involve forked
 * children; directories vanish while a CatalogueFile is open on them. failureOf turns an error
 * into values to compare, and a listing of the directory shows whether a temporary file was left.
 * The tests that mount are skipped without root.
 */
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/CatalogueFile.h"

#include "CatalogueFailure.h"
#include "FileContents.h"
#include "TempDirectory.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vellora;
using vellora::test::Failure;
using vellora::test::failureOf;
using vellora::test::readFile;
using vellora::test::rerunAsNobody;
using Access = CatalogueFile::Access;
using Kind = CatalogueError::Kind;

namespace {

// Lists one level only, so a subdirectory counts as one name, and a set compares alike whatever
// order the listing has. A directory that does not exist throws, which fails the test.
std::set<std::string> entries(const std::string& directory)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// A catalogue whose text is about 24 bytes a node.
std::unique_ptr<Catalogue> bigTree(int authors, int booksEach, const std::string& tag)
{
    auto tree = std::make_unique<Catalogue>();
    // Makes authors * (booksEach + 1) nodes: 100 authors with 200 books each give 20100. Different
    // tags give trees of the same shape different texts.
    for (int a = 0; a < authors; ++a) {
        CatalogueNode* author = tree->appendNode(nullptr, tag + " author " + std::to_string(a));
        for (int b = 0; b < booksEach; ++b)
            tree->appendNode(author, tag + " book number " + std::to_string(b));
    }
    return tree;
}

// Fills the file system of directory until a write fails for want of space; returns the file that holds it.
std::string fillUp(const std::string& directory)
{
    const std::string filler = directory + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    const std::string block(4096, 'x');
    // A short write still returns more than zero, so the loop goes on until the system refuses a
    // whole block; the single bytes then use up any remainder smaller than 4096.
    while (::write(fd, block.data(), block.size()) > 0) { }
    while (::write(fd, block.data(), 1) > 0) { }
    ::close(fd);
    return filler;
}

// A small tmpfs of the test's own, so that a full disk is a real full disk. Mounting needs root.
class SmallFileSystem
{
public:
    SmallFileSystem(const std::string& mountPoint, const std::string& options)
        : m_mountPoint(mountPoint)
    {
        std::filesystem::create_directory(mountPoint);
        // A failed mount is kept as text and not thrown, so that the test can skip with the
        // reason.
        if (::mount("vellora-test", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            m_mounted = true;
        else
            m_error = std::strerror(errno);
    }
    ~SmallFileSystem()
    {
        // The object is a local of the test body, so this runs before the fixture's m_dir is
        // destroyed. MNT_DETACH takes the mount off the name even if a file on it is still open.
        if (m_mounted)
            ::umount2(m_mountPoint.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    const std::string& error() const { return m_error; }

private:
    std::string m_mountPoint;
    std::string m_error;
    bool m_mounted = false;
};

class CatalogueFileFault : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return m_dir.pathOf(name); }

    vellora::test::TempDirectory m_dir;
};

// ---- Disks that cannot take the save ---------------------------------------------------------------------

struct DiskCase
{
    const char* name;
    const char* options;
    std::function<std::string(const std::string& dir)> spoil; // returns what to remove to mend it, or ""
    std::string message; // "%" stands for the catalogue's name
    Kind kind;
    std::string reason;
};

const DiskCase kDisks[] = {
    {"NoSpaceLeft", "size=512k,nr_inodes=64", fillUp, "Stream write error", Kind::WriteFailed,
        "No space left on device"},
    // Exhausted inodes: no temporary file can be made, yet writing in place would need space it may not get.
    {"NoInodesLeft", "size=4m,nr_inodes=16",
        [](const std::string& dir) {
            std::filesystem::create_directory(dir + "/fillers");
            // The mount allows 16 inodes, so 64 tries are sure to run out of them. The files share
            // one directory, which makes a single name to list and a single thing to remove.
            for (int i = 0; i < 64; ++i) {
                const int fd
                    = ::open((dir + "/fillers/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (fd < 0)
                    break;
                ::close(fd);
            }
            return dir + "/fillers";
        },
        "Cannot create file %", Kind::CannotCreate, "No space left on device"},
    {"ReadOnlyMount", "size=4m",
        [](const std::string& dir) {
            // MS_REMOUNT changes the mount already at dir, so the catalogue written there
            // beforehand stays readable for the comparison.
            EXPECT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
            return std::string();
        },
        "Cannot create file %", Kind::CannotCreate, "Read-only file system"},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const DiskCase& c, std::ostream* out)
{
    *out << c.name;
}

class FullDisk : public CatalogueFileFault, public ::testing::WithParamInterface<DiskCase>
{
};

TEST_P(FullDisk, KeepsTheOldCatalogueWholeAndLeavesNoTemporaryFile)
{
    const DiskCase& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting the small file system this test fills needs root";
    const std::string dir = path("disk");
    SmallFileSystem disk(dir, c.options);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
    const std::string file = dir + "/Vellora.dat";
    const std::string old = "Old author\r\n\tOld book\r\n";
    m_dir.write("disk/Vellora.dat", old);
    // The order matters: the old catalogue needs a disk that still takes it, and the listing comes
    // after the spoiling so that the fillers count as expected entries.
    const std::string mend = c.spoil(dir);
    const std::set<std::string> before = entries(dir);

    const auto tree = bigTree(100, 200, "New"); // about 500 KB of text
    std::string message = c.message;
    // Only a message with a placeholder changes: "Cannot create file %" gets the full path, while
    // "Stream write error" stays as it is.
    if (const auto at = message.find('%'); at != std::string::npos)
        message.replace(at, 1, file);
    for (int attempt = 0; attempt < 2; ++attempt) { // a second try must not find anything left by the first
        const Failure failure = failureOf([&] { SaveCatalogue(*tree, file); });
        EXPECT_EQ(failure.message, message);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.reason, c.reason);
        EXPECT_EQ(readFile(file), old);
        EXPECT_EQ(entries(dir), before);
    }

    if (mend.empty())
        return;
    // With the cause removed, the same save must succeed, which shows that the failures came from
    // the disk and that nothing left behind stands in the way. On the 512k disk the new text fits
    // only once the filler is gone.
    std::filesystem::remove_all(mend);
    SaveCatalogue(*tree, file);
    Catalogue loaded;
    LoadCatalogue(loaded, file);
    EXPECT_EQ(loaded.nodeCount(), tree->nodeCount());
    EXPECT_EQ(entries(dir), std::set<std::string> {"Vellora.dat"});
}

INSTANTIATE_TEST_SUITE_P(CatalogueFile, FullDisk, ::testing::ValuesIn(kDisks),
    [](const ::testing::TestParamInfo<DiskCase>& info) { return info.param.name; });

// Where the catalogue must be written in place (nobody may make files in its directory), a full disk fails
// before the old text is touched, because the space is reserved first.
TEST_F(CatalogueFileFault, InPlaceSaveOnAFullDiskFailsBeforeOverwriting)
{
    const std::string old = "Old author\r\n\tOld book\r\n";
    // The test plays two roles. Without the variable it prepares the disk as root; the run started
    // by rerunAsNobody has it set, does the save in this branch and returns before any of the
    // preparation.
    if (const char* prepared = std::getenv("VELLORA_TEST_FULL_DIR")) {
        const std::string file = std::string(prepared) + "/Vellora.dat";
        const Failure failure = failureOf([&] { SaveCatalogue(*bigTree(100, 200, "New"), file); });
        EXPECT_EQ(failure.message, "Stream write error");
        EXPECT_EQ(failure.reason, "No space left on device");
        EXPECT_EQ(readFile(file), old);
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting the small file system this test fills needs root";
    // The other user must be able to pass through the temporary directory to reach the disk, or
    // the save would fail for want of permission and not of space.
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    const std::string dir = path("disk");
    SmallFileSystem disk(dir, "size=512k,mode=0755");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
    const std::string file = dir + "/Vellora.dat";
    m_dir.write("disk/Vellora.dat", old);
    // The file gets another owner while its directory stays root's and becomes 0555 below. The new
    // owner can then write the file but cannot make a temporary one beside it, which forces the
    // save in place.
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    fillUp(dir);
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    // The recovery copy goes to the data directory, on another file system, and is removed again.
    const std::string data = path("data");
    ASSERT_EQ(::mkdir(data.c_str(), 0777), 0);
    // The umask cuts the mode given to mkdir: 0777 under a umask of 022 becomes 0755. chmod sets
    // it exactly, so that the other user can write here.
    ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
    rerunAsNobody({{"VELLORA_TEST_FULL_DIR", dir}, {"XDG_DATA_HOME", data}});
    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(entries(dir), (std::set<std::string> {"Vellora.dat", "filler"}));
    // Listing a missing directory would throw, so this also shows that the vellora directory was
    // made, and that no recovery copy stayed in it.
    EXPECT_EQ(entries(data + "/vellora"), std::set<std::string> {});
}

// ---- Other processes and vanishing directories ------------------------------------------------------------

TEST_F(CatalogueFileFault, CatalogueLockedByAnotherProcessIsInUse)
{
    const std::string file = m_dir.write("Vellora.dat", "Old\r\n\tBook\r\n");
    // The locked pipe carries the child's answer to the test; closing the done pipe tells the
    // child to end.
    int locked[2];
    int done[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(done[1]); // so that the test's close ends the read below
        // flock belongs to this open file, so the lock lasts as long as the child keeps the
        // descriptor. A failed open gives -1, on which flock fails too, and the answer is 'n'.
        const int fd = ::open(file.c_str(), O_RDONLY);
        char byte = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        // _exit ends the child at once, without the exit handlers and buffered output it inherited
        // from the test process.
        if (::write(locked[1], &byte, 1) != 1)
            ::_exit(1);
        const ssize_t ended = ::read(done[0], &byte, 1); // until the test is done
        ::_exit(ended == 0 ? 0 : 1);
    }
    char answer = 0;
    // Waits until the child has answered, so that the save below cannot run before the lock is
    // held.
    ASSERT_EQ(::read(locked[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');

    const auto tree = bigTree(3, 3, "New");
    const Failure save = failureOf([&] { SaveCatalogue(*tree, file); });
    // The holder's lock is exclusive, so opening for shared access must be refused as well.
    const Failure open = failureOf([&] { CatalogueFile(file, Access::Shared); });
    ::close(done[1]);
    ::waitpid(holder, nullptr, 0);
    ::close(locked[0]);
    ::close(locked[1]);
    ::close(done[0]);

    EXPECT_EQ(save.message, "Cannot create file " + file);
    EXPECT_EQ(save.reason, "another process is using it");
    EXPECT_EQ(open.message, "Cannot open file " + file);
    EXPECT_EQ(open.reason, "another process is using it");
    EXPECT_EQ(readFile(file), "Old\r\n\tBook\r\n");
    EXPECT_EQ(entries(m_dir.path()), std::set<std::string> {"Vellora.dat"});
    EXPECT_NO_THROW(SaveCatalogue(*tree, file)); // the holder is gone
}

struct VanishCase
{
    const char* name;
    std::function<void(const std::string& dir)> vanish;
    // Whether the save is expected to succeed under the old name once the directory has vanished.
    bool saved;
};

const VanishCase kVanishings[] = {
    {"Removed", [](const std::string& dir) { std::filesystem::remove_all(dir); }, false},
    {"Renamed", [](const std::string& dir) { std::filesystem::rename(dir, dir + "-moved"); }, false},
    // The name stands for nothing but can be made again: the session is saved under it.
    {"RemovedAndMadeAgain",
        [](const std::string& dir) {
            std::filesystem::remove_all(dir);
            std::filesystem::create_directory(dir);
        },
        true},
};

class DirectoryGone : public CatalogueFileFault, public ::testing::WithParamInterface<VanishCase>
{
};

TEST_P(DirectoryGone, WhileTheCatalogueIsOpenTheSaveFailsOrMakesItAnew)
{
    const VanishCase& c = GetParam();
    const std::string dir = path("lib");
    std::filesystem::create_directory(dir);
    const std::string file = m_dir.write("lib/Vellora.dat", "Old\r\n\tBook\r\n");
    // Stays open across the vanishing, so the save starts from a file that its name may no longer
    // lead to.
    CatalogueFile catalogue(file, Access::Exclusive);
    Catalogue tree;
    catalogue.load(tree);
    tree.appendNode(nullptr, "Added");
    c.vanish(dir);

    const Failure failure = failureOf([&] { catalogue.save(tree); });
    if (c.saved) {
        EXPECT_EQ(failure.message, "<no CatalogueError>") << failure.reason;
        // The new directory started empty, so the old lines can come only from the tree in memory:
        // the whole of it is written, not just the added node.
        EXPECT_EQ(readFile(file), "Old\r\n\tBook\r\nAdded\r\n");
        EXPECT_EQ(entries(dir), std::set<std::string> {"Vellora.dat"});
        return;
    }
    EXPECT_EQ(failure.message, "Cannot create file " + file);
    EXPECT_EQ(failure.kind, Kind::CannotCreate);
    EXPECT_EQ(failure.reason, "No such file or directory");
    // Never written in place into the file that has left the name.
    catalogue.release();
    // Exists in the "Renamed" case only; there the old file lives on under the new directory name
    // and must be unchanged.
    if (std::filesystem::exists(dir + "-moved")) {
        EXPECT_EQ(readFile(dir + "-moved/Vellora.dat"), "Old\r\n\tBook\r\n");
        EXPECT_EQ(entries(dir + "-moved"), std::set<std::string> {"Vellora.dat"});
    }
    // A save that failed must not have made the directory again.
    EXPECT_FALSE(std::filesystem::exists(dir));
}

INSTANTIATE_TEST_SUITE_P(CatalogueFile, DirectoryGone, ::testing::ValuesIn(kVanishings),
    [](const ::testing::TestParamInfo<VanishCase>& info) { return info.param.name; });

// ---- Kills -------------------------------------------------------------------------------------------------

std::size_t temporaryFilesIn(const std::string& dir)
{
    std::size_t count = 0;
    // rfind from position 0 can match only at the start of the name, and the comparison adds 0 or
    // 1: "Vellora.dat.tmp-1" counts, "Vellora.dat" does not.
    for (const std::string& name : entries(dir))
        count += name.rfind("Vellora.dat.tmp-", 0) == 0;
    return count;
}

// A save killed at any moment leaves the file exactly old or exactly new, and the next save that gets through
// leaves no temporary file behind.
TEST_F(CatalogueFileFault, KilledSavesLeaveTheOldOrTheNewFileByteForByte)
{
    const std::string file = path("Vellora.dat");
    // The trees differ in tag and in size, 80200 nodes against 84210, so a mixture of the two
    // texts or a cut one equals neither.
    const std::unique_ptr<Catalogue> trees[] = {bigTree(200, 400, "First"), bigTree(210, 400, "Second")};
    std::string texts[2];
    for (int i = 0; i < 2; ++i) {
        SaveCatalogue(*trees[i], file);
        texts[i] = readFile(file);
    }
    ASSERT_NE(texts[0], texts[1]);
    // How long one save takes here, so that the kills are spread over the whole of one.
    const auto start = std::chrono::steady_clock::now();
    // Besides being timed, this save puts the first text back, since the loop above ended with the
    // second; current starts at 0 for that reason.
    SaveCatalogue(*trees[0], file);
    const auto saveTime
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    std::mt19937 random(20261222);
    // Delays run to a quarter beyond the measured time: a save of 20000 microseconds gives 0 to
    // 25000, so some kills can come late. The floor of 1000 keeps a range when saves are very
    // quick.
    std::uniform_int_distribution<long> delay(0, std::max<long>(1000, saveTime.count() * 5 / 4));
    int kills = 0;
    int survived = 0;
    int completed = 0;
    std::size_t mostLeftOver = 0;
    int killedWhileWriting = 0; // kills that left a temporary file, so landed between its making and the rename
    int current = 0; // which text the file holds
    // Saves that finish before their kill do not count as kills, so the attempts have a bound of
    // their own to end the loop on a machine where few kills land.
    for (int attempt = 0; kills < 120 && attempt < 2000; ++attempt) {
        // The child saves the text the file does not hold, so a save that gets through shows as a
        // change.
        const int next = 1 - current;
        const pid_t saver = ::fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            // No exception may leave this block, or the child would carry on as a second copy of
            // the test. Exit code 2 makes the parent's check of the status fail.
            try {
                SaveCatalogue(*trees[next], file);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(saver, SIGKILL);
        int status = 0;
        // Until it is waited for, a child that has already ended keeps its process id, so the kill
        // above cannot hit another process. The status then tells whether the kill or the normal
        // end came first.
        ASSERT_EQ(::waitpid(saver, &status, 0), saver);
        if (WIFSIGNALED(status)) {
            ++kills;
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed on its own";
            ++completed;
        }
        const std::string now = readFile(file);
        // Either text is right after a kill, because the signal may land before or after the new
        // file takes the name.
        if (now == texts[0] || now == texts[1]) {
            if (WIFSIGNALED(status))
                ++survived;
        } else {
            ADD_FAILURE() << "after attempt " << attempt << " the file is neither text (" << now.size() << " bytes)";
        }
        // Taken from the file and not from the exit status, as a killed save may already have put
        // its text in place.
        current = now == texts[1] ? 1 : 0;
        const std::size_t leftOver = temporaryFilesIn(m_dir.path());
        mostLeftOver = std::max(mostLeftOver, leftOver);
        killedWhileWriting += WIFSIGNALED(status) && leftOver > 0;
        // A killed process cannot clean up after itself, so the files counted here may come from
        // earlier attempts; a save that completes must have removed those too.
        if (!WIFSIGNALED(status)) {
            EXPECT_EQ(leftOver, 0u) << "a save that got through left a temporary file";
        }
    }
    // The last attempt may have been a kill, so one undisturbed save settles the directory before
    // the final checks.
    SaveCatalogue(*trees[0], file);
    const std::size_t leftAtEnd = temporaryFilesIn(m_dir.path());
    std::cout << "kills survived " << survived << " of " << kills << " (" << completed << " saves finished first, "
              << killedWhileWriting
              << " kills while the temporary file was written); temporary files left by kills at most " << mostLeftOver
              << ", after the next save " << leftAtEnd << '\n';
    RecordProperty("kills", kills);
    RecordProperty("killsSurvived", survived);
    // The loop aims at 120 kills; fewer than 100 within the 2000 attempts is too small a sample to
    // pass.
    EXPECT_GE(kills, 100);
    EXPECT_GT(killedWhileWriting, 0) << "no kill landed during a write: the delays miss the save";
    EXPECT_EQ(survived, kills);
    EXPECT_EQ(leftAtEnd, 0u);
    EXPECT_EQ(readFile(file), texts[0]);
    EXPECT_EQ(entries(m_dir.path()), std::set<std::string> {"Vellora.dat"});
}

} // namespace
