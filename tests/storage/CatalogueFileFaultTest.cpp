// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"
#include "storage/CatalogueFile.h"
#include "storage/CatalogueSession.h"

#include "CatalogueFailure.h"
#include "FileContents.h"
#include "FileReplacement.h"
#include "RecoveryCopy.h"
#include "files/FileDescriptor.h"
#include "files/WriteAll.h"
#include "TempDirectory.h"
#include "TreeOutline.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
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
using vellora::test::outline;
using vellora::test::readFile;
using vellora::test::rerunAsNobody;
using vellora::test::writeFile;
using Access = CatalogueFile::Access;
using Kind = CatalogueError::Kind;

namespace {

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
        if (::mount("vellora-test", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            m_mounted = true;
        else
            m_error = std::strerror(errno);
    }
    ~SmallFileSystem()
    {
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
            EXPECT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
            return std::string();
        },
        "Cannot create file %", Kind::CannotCreate, "Read-only file system"},
};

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
    const std::string mend = c.spoil(dir);
    const std::set<std::string> before = entries(dir);

    const auto tree = bigTree(100, 200, "New"); // about 500 KB of text
    std::string message = c.message;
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
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    const std::string dir = path("disk");
    SmallFileSystem disk(dir, "size=512k,mode=0755");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
    const std::string file = dir + "/Vellora.dat";
    m_dir.write("disk/Vellora.dat", old);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    fillUp(dir);
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    // The recovery copy goes to the data directory, on another file system, and is removed again.
    const std::string data = path("data");
    ASSERT_EQ(::mkdir(data.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
    rerunAsNobody({{"VELLORA_TEST_FULL_DIR", dir}, {"XDG_DATA_HOME", data}});
    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(entries(dir), (std::set<std::string> {"Vellora.dat", "filler"}));
    EXPECT_EQ(entries(data + "/vellora"), std::set<std::string> {});
}

// ---- Other processes and vanishing directories ------------------------------------------------------------

TEST_F(CatalogueFileFault, CatalogueLockedByAnotherProcessIsInUse)
{
    const std::string file = m_dir.write("Vellora.dat", "Old\r\n\tBook\r\n");
    int locked[2];
    int done[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(done[1]); // so that the test's close ends the read below
        const int fd = ::open(file.c_str(), O_RDONLY);
        char byte = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        if (::write(locked[1], &byte, 1) != 1)
            ::_exit(1);
        const ssize_t ended = ::read(done[0], &byte, 1); // until the test is done
        ::_exit(ended == 0 ? 0 : 1);
    }
    char answer = 0;
    ASSERT_EQ(::read(locked[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');

    const auto tree = bigTree(3, 3, "New");
    const Failure save = failureOf([&] { SaveCatalogue(*tree, file); });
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
    CatalogueFile catalogue(file, Access::Exclusive);
    Catalogue tree;
    catalogue.load(tree);
    tree.appendNode(nullptr, "Added");
    c.vanish(dir);

    const Failure failure = failureOf([&] { catalogue.save(tree); });
    if (c.saved) {
        EXPECT_EQ(failure.message, "<no CatalogueError>") << failure.reason;
        EXPECT_EQ(readFile(file), "Old\r\n\tBook\r\nAdded\r\n");
        EXPECT_EQ(entries(dir), std::set<std::string> {"Vellora.dat"});
        return;
    }
    EXPECT_EQ(failure.message, "Cannot create file " + file);
    EXPECT_EQ(failure.kind, Kind::CannotCreate);
    EXPECT_EQ(failure.reason, "No such file or directory");
    // Never written in place into the file that has left the name.
    catalogue.release();
    if (std::filesystem::exists(dir + "-moved")) {
        EXPECT_EQ(readFile(dir + "-moved/Vellora.dat"), "Old\r\n\tBook\r\n");
        EXPECT_EQ(entries(dir + "-moved"), std::set<std::string> {"Vellora.dat"});
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
}

INSTANTIATE_TEST_SUITE_P(CatalogueFile, DirectoryGone, ::testing::ValuesIn(kVanishings),
    [](const ::testing::TestParamInfo<VanishCase>& info) { return info.param.name; });

// ---- Kills -------------------------------------------------------------------------------------------------

std::size_t temporaryFilesIn(const std::string& dir)
{
    std::size_t count = 0;
    for (const std::string& name : entries(dir))
        count += name.rfind("Vellora.dat.tmp-", 0) == 0;
    return count;
}

// Runs save in a child that kills itself at the step-th SaveStep it reaches (counted over both threads of a save),
// and waits for it.
void killAtStep(int step, const std::function<void()>& save)
{
    const pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        std::atomic<int> reached = 0;
        setSaveStepHookForTesting([&reached, step](SaveStep, const std::string&) {
            if (++reached == step)
                ::raise(SIGKILL);
        });
        try {
            save();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

// What a run of killed saves came to.
struct KillTally
{
    int kills = 0;
    int survived = 0; // kills after which the files held the old or the new save whole
    int completed = 0; // saves that ended before their kill
    int killedWhileWriting = 0; // kills that left something behind, so landed while the save was writing
    std::size_t mostLeftOver = 0;
};

// Kills up to 120 saves, each at a random moment spread over the length of one (saveTime), alternating between
// two saves: save(next) runs in a child, which is killed; settle(attempt, next) then says which of the two the
// files hold whole (0 or 1) or -1 for neither, and leftOver() counts what a kill left behind.
KillTally killSavesAtRandom(const std::function<void(int next)>& save,
    const std::function<int(int attempt, int next)>& settle, const std::function<std::size_t()>& leftOver,
    std::chrono::microseconds saveTime, unsigned seed)
{
    KillTally tally;
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, std::max<long>(1000, saveTime.count() * 5 / 4));
    int current = 0; // which of the two the files hold
    for (int attempt = 0; tally.kills < 120 && attempt < 2000; ++attempt) {
        const int next = 1 - current;
        const pid_t saver = ::fork();
        EXPECT_GE(saver, 0);
        if (saver < 0)
            return tally;
        if (saver == 0) {
            try {
                save(next);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(saver, SIGKILL);
        int status = 0;
        EXPECT_EQ(::waitpid(saver, &status, 0), saver);
        const bool killed = WIFSIGNALED(status);
        if (killed) {
            ++tally.kills;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed on its own";
            ++tally.completed;
        }
        const std::size_t left = leftOver();
        tally.mostLeftOver = std::max(tally.mostLeftOver, left);
        tally.killedWhileWriting += killed && left > 0;
        if (!killed) {
            EXPECT_EQ(left, 0u) << "a save that got through left something behind";
        }
        const int holds = settle(attempt, next);
        if (holds >= 0) {
            tally.survived += killed;
            current = holds;
        }
    }
    return tally;
}

// A save killed at any moment leaves the file exactly old or exactly new, and the next save that gets through
// leaves no temporary file behind. The save is killed first at each of its steps (SaveStep), in a child that
// kills itself there, so that every step is seen whatever the machine's speed; then at random moments, as a
// person's kill comes.
TEST_F(CatalogueFileFault, KilledSavesLeaveTheOldOrTheNewFileByteForByte)
{
    const std::string file = path("Vellora.dat");
    const std::unique_ptr<Catalogue> trees[] = {bigTree(200, 400, "First"), bigTree(210, 400, "Second")};
    std::string texts[2];
    for (int i = 0; i < 2; ++i) {
        SaveCatalogue(*trees[i], file);
        texts[i] = readFile(file);
    }
    ASSERT_NE(texts[0], texts[1]);
    const auto holds = [&](int attempt) {
        const std::string now = readFile(file);
        if (now == texts[0] || now == texts[1])
            return now == texts[1] ? 1 : 0;
        ADD_FAILURE() << "after attempt " << attempt << " the file is neither text (" << now.size() << " bytes)";
        return -1;
    };

    // The steps of one save, and then a kill at each.
    std::vector<SaveStep> steps;
    setSaveStepHookForTesting([&steps](SaveStep step, const std::string&) { steps.push_back(step); });
    SaveCatalogue(*trees[0], file);
    setSaveStepHookForTesting(nullptr);
    ASSERT_EQ(steps, (std::vector<SaveStep> {SaveStep::TemporaryWritten, SaveStep::FileReplaced}));
    KillTally tally;
    std::vector<int> found;
    for (std::size_t step = 1; step <= steps.size(); ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        SaveCatalogue(*trees[0], file);
        ASSERT_NO_FATAL_FAILURE(killAtStep(static_cast<int>(step), [&] { SaveCatalogue(*trees[1], file); }));
        ++tally.kills;
        const std::size_t left = temporaryFilesIn(m_dir.path());
        tally.mostLeftOver = std::max(tally.mostLeftOver, left);
        tally.killedWhileWriting += left > 0;
        found.push_back(holds(static_cast<int>(step)));
        tally.survived += found.back() >= 0;
    }
    // Killed with its temporary file written, the old file; once it is renamed, the new one.
    EXPECT_EQ(found, (std::vector<int> {0, 1}));
    EXPECT_EQ(tally.killedWhileWriting, 1) << "the kill before the rename leaves the temporary file";

    const KillTally random = killSavesAtRandom([&](int next) { SaveCatalogue(*trees[next], file); },
        [&](int attempt, int) { return holds(attempt); }, [&] { return temporaryFilesIn(m_dir.path()); },
        [&] {
            // How long one save takes here, so that the kills are spread over the whole of one.
            const auto start = std::chrono::steady_clock::now();
            SaveCatalogue(*trees[0], file);
            return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        }(),
        20261222);
    tally.kills += random.kills;
    tally.survived += random.survived;
    tally.completed += random.completed;
    tally.killedWhileWriting += random.killedWhileWriting;
    tally.mostLeftOver = std::max(tally.mostLeftOver, random.mostLeftOver);
    SaveCatalogue(*trees[0], file);
    const std::size_t leftAtEnd = temporaryFilesIn(m_dir.path());
    std::cout << "kills survived " << tally.survived << " of " << tally.kills << " (" << steps.size()
              << " at the save's steps; " << tally.completed << " saves finished first, " << tally.killedWhileWriting
              << " kills while the temporary file was written); temporary files left by kills at most "
              << tally.mostLeftOver << ", after the next save " << leftAtEnd << '\n';
    RecordProperty("kills", tally.kills);
    RecordProperty("killsSurvived", tally.survived);
    EXPECT_EQ(tally.survived, tally.kills);
    EXPECT_LE(tally.mostLeftOver, 1u);
    EXPECT_EQ(leftAtEnd, 0u);
    EXPECT_EQ(readFile(file), texts[0]);
    EXPECT_EQ(entries(m_dir.path()), std::set<std::string> {"Vellora.dat"});
}

// ---- Kills of a session's save: the catalogue and its paths ------------------------------------------------

// Two catalogues with paths, each a session's save, where a path put on a node by its index in the other would
// be wrong: the second has an author more at the front and a book of every author less, and the "Unknown" books
// (two of one author, one place) have other paths in each.
std::unique_ptr<Catalogue> treeWithPaths(int generation)
{
    auto tree = std::make_unique<Catalogue>();
    if (generation == 1) {
        CatalogueNode* first = tree->appendNode(nullptr, "A first author");
        tree->appendBook(first, "Opening", "/library/first/opening.txt");
    }
    for (int a = 0; a < 150; ++a) {
        const std::string author = "Author number " + std::to_string(a);
        CatalogueNode* node = tree->appendNode(nullptr, author);
        for (int b = generation; b < 300 + generation; ++b)
            tree->appendBook(node, "Book number " + std::to_string(b),
                "/library/" + author + "/book number " + std::to_string(b) + ".txt");
        for (int u = 0; u < 2; ++u)
            tree->appendBook(node, "Unknown", "/library/" + author + "/unknown " + std::to_string(generation * 2 + u));
    }
    return tree;
}

// How a session's load after a kill found the pair.
enum class PairFound
{
    Neither, // the catalogue is neither save, or a path went to the wrong book
    Old,
    New,
    // The paths file of the new save beside the old catalogue: matched by places.
    OldWithNewPaths,
};

class KilledPairSaves : public CatalogueFileFault, public ::testing::WithParamInterface<bool /* in place */>
{
protected:
    void SetUp() override
    {
        m_trees[0] = treeWithPaths(0);
        m_trees[1] = treeWithPaths(1);
        ASSERT_EQ(::mkdir(m_lib.c_str(), 0755), 0);
        for (int i = 0; i < 2; ++i) {
            saveSession(i);
            m_texts[i] = readFile(m_file);
            m_paths[i] = readFile(m_file + ".paths");
        }
        ASSERT_NE(m_texts[0], m_texts[1]);
        putBack(0);
        if (GetParam()) {
            // Nobody may make a file beside the catalogue, which the user may write: a save writes it in place.
            ASSERT_EQ(::chmod(m_lib.c_str(), 0555), 0);
        }
    }
    void TearDown() override { ::chmod(m_lib.c_str(), 0755); }

    void saveSession(int which)
    {
        Catalogue ignored;
        CatalogueSession session(m_file, m_data);
        session.open(ignored, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Create);
        session.save(*m_trees[which]);
    }
    // Both files as the save of which left them, written in place whatever the directory allows.
    void putBack(int which)
    {
        writeFile(m_file, m_texts[which]);
        writeFile(m_file + ".paths", m_paths[which]);
    }
    // Loads as the next run would (a recovery copy finished first) after a kill of the save of saving, and says
    // what it found; every path loaded must be the one its node has in the save the catalogue is.
    PairFound settle(int saving)
    {
        Catalogue loaded;
        CatalogueSession session(m_file, m_data);
        try {
            session.open(loaded, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Fail);
        } catch (const CatalogueError& error) {
            ADD_FAILURE() << "the catalogue does not load: " << error.what();
            return PairFound::Neither;
        }
        m_repaired += !session.notice().empty();
        const std::string now = readFile(m_file);
        const int which = now == m_texts[0] ? 0 : now == m_texts[1] ? 1 : -1;
        m_holds = which;
        if (which < 0) {
            ADD_FAILURE() << "the catalogue is neither save (" << now.size() << " bytes)";
            return PairFound::Neither;
        }
        std::vector<std::pair<bool, std::string>> expected;
        m_trees[which]->forEachDepthFirst(
            [&](const CatalogueNode& node, int) { expected.emplace_back(node.hasPath(), std::string(node.path())); });
        std::size_t at = 0;
        std::size_t wrong = 0;
        std::size_t missing = 0;
        loaded.forEachDepthFirst([&](const CatalogueNode& node, int) {
            const auto& [hasPath, path] = expected.at(at++);
            if (node.hasPath() && (!hasPath || node.path() != path))
                ++wrong;
            missing += hasPath && !node.hasPath();
        });
        EXPECT_EQ(wrong, 0u) << "paths attached to other books";
        const PathsLoad& how = session.pathsLoaded();
        if (how.from == PathsLoad::From::Stamp) {
            EXPECT_EQ(missing, 0u);
            return wrong ? PairFound::Neither : which == 0 ? PairFound::Old : PairFound::New;
        }
        EXPECT_EQ(how.from, PathsLoad::From::Places);
        EXPECT_EQ(which, 1 - saving) << "only the catalogue being replaced may meet the save's new paths";
        // Every book but the two "Unknown" of each author, which are one place, keeps its path, but for the book
        // of each author that the other save has not (and the first save's extra author's).
        EXPECT_EQ(missing, 150u * 2 + 150u + (which == 1 ? 1u : 0u)) << "the Unknown books and the books only one has";
        return wrong ? PairFound::Neither : PairFound::OldWithNewPaths;
    }
    std::size_t leftOver() const
    {
        std::size_t count = 0;
        for (const std::string& name : entries(m_lib))
            count += name.find(".tmp-") != std::string::npos;
        if (std::filesystem::exists(m_data))
            count += entries(m_data).size(); // recovery copies, and temporary files of one
        return count;
    }

    const std::string m_lib = path("lib");
    const std::string m_file = m_lib + "/Vellora.dat";
    const std::string m_data = path("data");
    std::unique_ptr<Catalogue> m_trees[2];
    std::string m_texts[2];
    std::string m_paths[2];
    int m_repaired = 0;
    int m_holds = -1; // which catalogue the last settle found
};

// A kill at every step of the save of the second catalogue over the first: before its renames the old pair, after
// them the new one, between them the old catalogue with the new paths, matched by places; written in place, the
// old pair until the recovery copy is whole, after that the new pair, finished from the copy. Never a path on
// another book.
TEST_P(KilledPairSaves, AtEveryStepLeaveTheOldPairOrTheNewNeverAPathOnAnotherBook)
{
    // Root may write any directory, so the save in place is tried as nobody.
    if (GetParam() && rerunAsNobody())
        return;
    // The hook is called from both threads of a save.
    std::atomic<int> steps = 0;
    setSaveStepHookForTesting([&steps](SaveStep, const std::string&) { ++steps; });
    saveSession(1);
    setSaveStepHookForTesting(nullptr);
    ASSERT_GT(steps, 3);

    std::vector<PairFound> found;
    for (int step = 1; step <= steps; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step) + " of " + std::to_string(steps));
        putBack(0);
        ASSERT_NO_FATAL_FAILURE(killAtStep(step, [this] { saveSession(1); }));
        found.push_back(settle(1));
    }
    const auto count = [&found](PairFound what) { return std::count(found.begin(), found.end(), what); };
    std::cout << (GetParam() ? "in place" : "replacing") << ": kills at " << steps << " steps: old pair "
              << count(PairFound::Old) << ", new pair " << count(PairFound::New) << " (" << m_repaired
              << " finished from the recovery copy), old catalogue with new paths " << count(PairFound::OldWithNewPaths)
              << ", neither " << count(PairFound::Neither) << '\n';
    EXPECT_EQ(count(PairFound::Neither), 0);
    EXPECT_EQ(found.front(), PairFound::Old);
    EXPECT_EQ(found.back(), PairFound::New);
    if (GetParam()) {
        EXPECT_EQ(count(PairFound::OldWithNewPaths), 0) << "the recovery copy holds both files";
        EXPECT_GT(m_repaired, 0);
    } else {
        EXPECT_EQ(count(PairFound::OldWithNewPaths), 1) << "the kill between the two renames";
    }
    saveSession(0);
    EXPECT_EQ(leftOver(), 0u) << "the next save leaves nothing behind";
}

// The same at random moments, as a person's kill comes: the old pair or the new after each.
TEST_P(KilledPairSaves, AtRandomMomentsLeaveTheOldPairOrTheNew)
{
    if (GetParam() && rerunAsNobody())
        return;
    const auto start = std::chrono::steady_clock::now();
    saveSession(0);
    const auto saveTime
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::vector<PairFound> found;
    const KillTally tally = killSavesAtRandom([this](int next) { saveSession(next); },
        [&](int, int next) {
            const PairFound pair = settle(next);
            found.push_back(pair);
            return pair == PairFound::Neither ? -1 : m_holds;
        },
        [this] { return leftOver(); }, saveTime, GetParam() ? 20261223 : 20261224);
    saveSession(0);
    const std::size_t leftAtEnd = leftOver();
    const auto count = [&found](PairFound what) { return std::count(found.begin(), found.end(), what); };
    std::cout << "pair " << (GetParam() ? "in place" : "replacing") << ": kills survived " << tally.survived << " of "
              << tally.kills << " (" << tally.completed << " saves finished first, " << m_repaired
              << " finished from the recovery copy, " << count(PairFound::OldWithNewPaths)
              << " loads found an old catalogue with newer paths); files left by kills at most " << tally.mostLeftOver
              << ", after the next save " << leftAtEnd << '\n';
    EXPECT_GE(tally.kills, 100);
    EXPECT_EQ(tally.survived, tally.kills);
    EXPECT_EQ(leftAtEnd, 0u);
}

INSTANTIATE_TEST_SUITE_P(CatalogueFile, KilledPairSaves, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "InPlace" : "Replacing"); });

// Where the catalogue must be written in place and no recovery copy can be made, nothing is written: the save
// fails and says why.
TEST_F(CatalogueFileFault, InPlaceSaveWithoutARecoveryCopyIsRefused)
{
    if (rerunAsNobody())
        return;
    const std::string lib = path("lib");
    ASSERT_EQ(::mkdir(lib.c_str(), 0755), 0);
    const std::string file = lib + "/Vellora.dat";
    const std::string old = "Old author\r\n\tOld book\r\n";
    m_dir.write("lib/Vellora.dat", old);
    ASSERT_EQ(::chmod(lib.c_str(), 0555), 0);
    // A data directory that cannot be made (a file stands in its way), and none at all.
    m_dir.write("blocked", "");
    for (const std::string& recovery : {path("blocked/vellora"), std::string()}) {
        SCOPED_TRACE(recovery.empty() ? "no data directory" : recovery);
        Catalogue tree;
        CatalogueSession session(file, recovery);
        session.open(tree, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Fail);
        tree.appendNode(tree.topLevel(0), "New book");
        const Failure failure = failureOf([&] { session.save(tree); });
        EXPECT_EQ(failure.message, "Cannot create file " + file);
        EXPECT_EQ(failure.kind, Kind::CannotCreate);
        EXPECT_NE(failure.reason.find("no recovery copy"), std::string::npos) << failure.reason;
        EXPECT_EQ(readFile(file), old);
    }
    ::chmod(lib.c_str(), 0755);
    EXPECT_EQ(entries(lib), std::set<std::string> {"Vellora.dat"});
}

// An in-place save killed half-way, then the next open: with exclusive access it finishes the save from the copy
// and removes it; a reader reads the copy and leaves it; a copy of a file that is there no more, or that cannot
// be read whole, is left as it is and said so.
class InterruptedInPlaceSave : public CatalogueFileFault
{
protected:
    // Leaves a torn catalogue and its recovery copy, as a kill in the middle of the write does. Root writes in
    // any directory, so as root the test runs again as nobody, who makes the case then.
    void SetUp() override
    {
        if (::geteuid() == 0)
            return;
        ASSERT_EQ(::mkdir(m_lib.c_str(), 0755), 0);
        Catalogue ignored;
        CatalogueSession first(m_file, m_data);
        first.open(ignored, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Create);
        first.save(*bigTree(100, 200, "Old"));
        first.close();
        m_old = readFile(m_file);
        ASSERT_EQ(::chmod(m_lib.c_str(), 0555), 0);
        m_new = bigTree(100, 200, "New");
        const pid_t saver = ::fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            std::atomic<int> pieces = 0;
            setSaveStepHookForTesting([&pieces, this](SaveStep step, const std::string& file) {
                if (step == SaveStep::PieceWritten && file == m_file && ++pieces == 3)
                    ::raise(SIGKILL);
            });
            Catalogue tree;
            CatalogueSession second(m_file, m_data);
            second.open(tree, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Fail);
            second.save(*m_new);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(saver, &status, 0), saver);
        ASSERT_TRUE(WIFSIGNALED(status));
        m_torn = readFile(m_file);
        ASSERT_NE(m_torn, m_old);
        ASSERT_EQ(entries(m_data).size(), 1u) << "the recovery copy";
        m_copy = m_data + "/" + *entries(m_data).begin();
    }
    void TearDown() override { ::chmod(m_lib.c_str(), 0755); }

    const std::string m_lib = path("lib");
    const std::string m_file = m_lib + "/Vellora.dat";
    const std::string m_data = path("data");
    std::string m_old;
    std::string m_torn;
    std::string m_copy;
    std::unique_ptr<Catalogue> m_new;
};

TEST_F(InterruptedInPlaceSave, IsFinishedFromItsRecoveryCopyByTheNextOpen)
{
    if (rerunAsNobody())
        return;
    {
        // A reader may not write: it reads the copy and leaves both as they are.
        Catalogue read;
        CatalogueSession reader(m_file, m_data);
        reader.open(read, CatalogueFile::Access::Shared, CatalogueFile::IfMissing::Fail);
        EXPECT_EQ(outline(read), outline(*m_new));
        EXPECT_NE(reader.notice().find("read from its recovery copy"), std::string::npos) << reader.notice();
        EXPECT_EQ(reader.noticeParts().kind, CatalogueSession::Notice::Kind::ReadFromCopy);
        EXPECT_EQ(reader.noticeParts().copyPath, m_copy);
        EXPECT_EQ(readFile(m_file), m_torn);
        EXPECT_TRUE(std::filesystem::exists(m_copy));
    }
    Catalogue tree;
    CatalogueSession session(m_file, m_data);
    session.open(tree, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Fail);
    EXPECT_EQ(outline(tree), outline(*m_new));
    EXPECT_EQ(session.notice(), m_file + ": an interrupted save was finished from its recovery copy");
    EXPECT_EQ(session.noticeParts().kind, CatalogueSession::Notice::Kind::SaveFinished);
    EXPECT_FALSE(std::filesystem::exists(m_copy));
    session.close();
    Catalogue again;
    LoadCatalogue(again, m_file);
    EXPECT_EQ(outline(again), outline(*m_new)) << "the file itself is whole";
}

TEST_F(InterruptedInPlaceSave, LeavesACopyOfAnotherFileOrADamagedOneAsItIs)
{
    if (rerunAsNobody())
        return;
    // Another program put a catalogue of its own in place of the torn one: the copy is not for it.
    const std::string theirs = "Theirs\r\n";
    ::chmod(m_lib.c_str(), 0755);
    writeFile(m_file + ".other", theirs);
    ASSERT_EQ(::rename((m_file + ".other").c_str(), m_file.c_str()), 0);
    {
        Catalogue tree;
        CatalogueSession session(m_file, m_data);
        session.open(tree, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Fail);
        EXPECT_EQ(outline(tree), "Theirs\n");
        EXPECT_NE(session.notice().find("left as it is"), std::string::npos) << session.notice();
        EXPECT_EQ(session.noticeParts().kind, CatalogueSession::Notice::Kind::CopyOfOtherFiles);
        EXPECT_EQ(session.noticeParts().copyPath, m_copy);
        EXPECT_EQ(readFile(m_file), theirs);
        EXPECT_TRUE(std::filesystem::exists(m_copy));
    }
    std::string copy = readFile(m_copy);
    copy[copy.size() / 2] ^= 0x01;
    writeFile(m_copy, copy);
    {
        // A reader leaves it where it is.
        Catalogue read;
        CatalogueSession reader(m_file, m_data);
        reader.open(read, CatalogueFile::Access::Shared, CatalogueFile::IfMissing::Fail);
        EXPECT_EQ(reader.notice(),
            m_file + ": the recovery copy " + m_copy + " cannot be read whole; it is left as it is");
        EXPECT_EQ(readFile(m_copy), copy);
    }
    // One that may save keeps it aside, out of the way of the copy its own save in place makes.
    Catalogue tree;
    CatalogueSession session(m_file, m_data);
    session.open(tree, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Fail);
    EXPECT_EQ(session.notice(),
        m_file + ": the recovery copy " + m_copy + " cannot be read whole; it is kept as " + m_copy + ".bak");
    EXPECT_EQ(session.noticeParts().kind, CatalogueSession::Notice::Kind::CopyUnreadable);
    EXPECT_EQ(session.noticeParts().keptAs, m_copy + ".bak");
    EXPECT_EQ(readFile(m_copy + ".bak"), copy);
    ::chmod(m_lib.c_str(), 0555);
    tree.appendNode(nullptr, "Saved in place");
    session.save(tree);
    EXPECT_EQ(readFile(m_copy + ".bak"), copy);
    EXPECT_EQ(entries(m_data), (std::set<std::string> {m_copy.substr(m_data.size() + 1) + ".bak"}));
}

// The copy records what it replaces: it finishes the save only while the file is the old one or the old one
// overwritten in part by the new bytes, never over a change made since (by hand, in place); such a copy is kept
// aside and said so, and the file stays as the change left it.
struct LaterState
{
    const char* name;
    std::function<std::string(const std::string& old, const std::string& torn)> now;
    bool finished;
};

class InterruptedInPlaceSaveLater : public InterruptedInPlaceSave, public ::testing::WithParamInterface<LaterState>
{
};

TEST_P(InterruptedInPlaceSaveLater, IsFinishedOnlyOverTheFilesItWasMadeFor)
{
    if (rerunAsNobody())
        return;
    const std::string now = GetParam().now(m_old, m_torn);
    {
        // In place, so that the file keeps its inode as an editor that writes in place leaves it.
        FileDescriptor fd(::open(m_file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        ASSERT_TRUE(fd.isOpen());
        ASSERT_TRUE(vellora::writeAll(fd.get(), now.data(), now.size()));
    }
    Catalogue tree;
    CatalogueSession session(m_file, m_data);
    session.open(tree, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Fail);
    if (GetParam().finished) {
        EXPECT_EQ(session.noticeParts().kind, CatalogueSession::Notice::Kind::SaveFinished) << session.notice();
        EXPECT_EQ(outline(tree), outline(*m_new));
        EXPECT_EQ(entries(m_data), std::set<std::string> {});
        return;
    }
    EXPECT_EQ(session.notice(),
        m_file + ": the recovery copy " + m_copy + " is older than a change made since to " + m_file
            + "; it is kept as " + m_copy + ".bak");
    EXPECT_EQ(session.noticeParts().kind, CatalogueSession::Notice::Kind::CopyOutdated);
    EXPECT_EQ(readFile(m_file), now);
    EXPECT_TRUE(std::filesystem::exists(m_copy + ".bak"));
    EXPECT_FALSE(std::filesystem::exists(m_copy));
}

INSTANTIATE_TEST_SUITE_P(CatalogueFile, InterruptedInPlaceSaveLater,
    ::testing::Values(LaterState {"Torn", [](const std::string&, const std::string& torn) { return torn; }, true},
        LaterState {"OldUntouched", [](const std::string& old, const std::string&) { return old; }, true},
        LaterState {"OldWithALineAdded",
            [](const std::string& old, const std::string&) { return old + "Added by hand\r\n"; }, false},
        LaterState {"OldWithAByteChanged",
            [](const std::string& old, const std::string&) {
                std::string changed = old;
                changed[changed.size() - 10] = 'X';
                return changed;
            },
            false},
        LaterState {"TornWithAByteChangedInItsOldPart",
            [](const std::string&, const std::string& torn) {
                std::string changed = torn;
                changed[changed.size() - 10] = 'X';
                return changed;
            },
            false}),
    [](const ::testing::TestParamInfo<LaterState>& info) { return std::string(info.param.name); });

// A copy is trusted only in a directory of the user's own that no one else may write: in one that others may
// write, it is not used (it could be anyone's) and none is made. A directory that cannot be searched is told as
// such, not as a copy that cannot be read.
TEST_F(InterruptedInPlaceSave, IsNotUsedFromADirectoryOthersMayWriteOrTheUserMayNotSearch)
{
    if (rerunAsNobody())
        return;
    ASSERT_EQ(::chmod(m_data.c_str(), 0777), 0);
    {
        Catalogue tree;
        CatalogueSession session(m_file, m_data);
        session.open(tree, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Fail);
        EXPECT_EQ(session.notice(),
            m_file + ": the recovery copy " + m_copy
                + " is not used, since it or its directory is another user's or others may write there; it is left "
                  "as it is");
        EXPECT_EQ(session.noticeParts().kind, CatalogueSession::Notice::Kind::CopyNotTrusted);
        EXPECT_EQ(readFile(m_file), m_torn);
        // Nor does a save in place make one there.
        tree.appendNode(nullptr, "Another");
        const Failure failure = failureOf([&] { session.save(tree); });
        EXPECT_NE(failure.reason.find("it is another user's, or others may write it"), std::string::npos)
            << failure.reason;
        EXPECT_EQ(readFile(m_file), m_torn);
    }
    ASSERT_EQ(::chmod(m_data.c_str(), 0600), 0);
    {
        Catalogue tree;
        CatalogueSession session(m_file, m_data);
        session.open(tree, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Fail);
        EXPECT_EQ(session.notice(),
            m_file + ": the directory " + m_data + " cannot be looked into for a recovery copy (Permission denied)");
        EXPECT_EQ(session.noticeParts().kind, CatalogueSession::Notice::Kind::DirectoryUnreadable);
    }
    // One that may be searched but not listed is looked into all the same.
    ASSERT_EQ(::chmod(m_data.c_str(), 0300), 0);
    Catalogue tree;
    CatalogueSession session(m_file, m_data);
    session.open(tree, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Fail);
    EXPECT_EQ(session.noticeParts().kind, CatalogueSession::Notice::Kind::SaveFinished) << session.notice();
    ::chmod(m_data.c_str(), 0700);
}

// As root, with a data directory of another user's (XDG_DATA_HOME kept by sudo -E, say): a copy there, however
// right it looks, is not used, and the catalogue stays as it is.
TEST_F(CatalogueFileFault, ACopyInAnotherUsersDirectoryIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's directory needs root";
    const std::string file = path("Vellora.dat");
    writeFile(file, "Root's\r\n");
    const std::string data = path("theirs");
    ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
    char real[PATH_MAX];
    ASSERT_NE(::realpath(file.c_str(), real), nullptr);
    struct stat info = {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    const std::string copy = vellora::recoveryCopyPath(data, real);
    ASSERT_EQ(vellora::writeRecoveryCopy(copy, {{real, info.st_ino, "Planted\r\n", std::nullopt}}), 0);
    ASSERT_EQ(::chown(copy.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
    EXPECT_EQ(vellora::writeRecoveryCopy(copy, {{real, info.st_ino, "Root's\r\n", std::nullopt}}), EPERM);

    Catalogue tree;
    CatalogueSession session(file, data);
    session.open(tree, CatalogueFile::Access::Exclusive, CatalogueFile::IfMissing::Fail);
    EXPECT_EQ(session.noticeParts().kind, CatalogueSession::Notice::Kind::CopyNotTrusted) << session.notice();
    EXPECT_EQ(outline(tree), "Root's\n");
    session.save(tree);
    EXPECT_EQ(readFile(file), "Root's\r\n");
    EXPECT_NE(readFile(copy).find("Planted\r\n"), std::string::npos) << "left as it is";
}

// The backup of a catalogue that did not load whole is copied under a temporary name and only then named: a kill
// during the copy leaves no part of a backup under a backup's name, and the next run's backup takes the first
// name, whole.
TEST_F(CatalogueFileFault, ABackupKilledDuringItsCopyLeavesNoBackupUnderItsName)
{
    const std::string file = path("Vellora.dat");
    std::string damaged = "Author\r\n\t\t\tToo deep\r\n";
    while (damaged.size() < 300 * 1024)
        damaged += "\tA book that the load never reached\r\n";
    writeFile(file, damaged);
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        setSaveStepHookForTesting([](SaveStep step, const std::string& name) {
            if (step == SaveStep::PieceWritten && name.ends_with(".bak"))
                ::raise(SIGKILL);
        });
        Catalogue tree;
        CatalogueSession session(file, "");
        session.openForRun(tree);
        session.save(tree);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readFile(file), damaged);
    EXPECT_FALSE(std::filesystem::exists(file + ".bak"));
    EXPECT_EQ(temporaryFilesIn(m_dir.path()), 1u) << "the copy that the kill cut short";

    Catalogue tree;
    CatalogueSession session(file, "");
    session.openForRun(tree);
    session.save(tree);
    EXPECT_EQ(readFile(file + ".bak"), damaged);
    EXPECT_EQ(readFile(file), "Author\r\n");
    EXPECT_EQ(entries(m_dir.path()), (std::set<std::string> {"Vellora.dat", "Vellora.dat.bak"}));
}

} // namespace
