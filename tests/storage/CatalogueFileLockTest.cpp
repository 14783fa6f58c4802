// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"
#include "storage/CatalogueFile.h"

#include "CatalogueFailure.h"
#include "FileContents.h"
#include "ScopedEnvironment.h"
#include "TempDirectory.h"
#include "TreeOutline.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vellora;
using vellora::test::Failure;
using vellora::test::failureOf;
using vellora::test::outline;
using vellora::test::readFile;
using vellora::test::rerunAsNobody;
using Access = CatalogueFile::Access;
using IfMissing = CatalogueFile::IfMissing;
using Kind = CatalogueError::Kind;

namespace {

constexpr char kInUse[] = "another process is using it";

ino_t inodeOf(const std::string& path)
{
    struct stat info = {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// Catalogues are not copied, so the tree comes on the heap.
std::unique_ptr<Catalogue> treeOf(const std::vector<std::string>& authors)
{
    auto tree = std::make_unique<Catalogue>();
    for (const std::string& author : authors)
        tree->appendNode(tree->appendNode(nullptr, author), "Book of " + author);
    return tree;
}

class CatalogueFileLock : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return m_dir.pathOf(name); }
    // The recovery copies in the data directory given to a test as XDG_DATA_HOME: none once a save is over.
    std::set<std::string> recoveryCopies(const std::string& dataHome) const
    {
        const std::string directory = dataHome + "/vellora";
        return std::filesystem::exists(directory) ? entries(directory) : std::set<std::string> {};
    }
    std::set<std::string> entries(const std::string& directory = {}) const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory.empty() ? m_dir.path() : directory))
            names.insert(entry.path().filename().string());
        return names;
    }
    // Whether some other open file description could take the lock this way right now.
    bool lockable(const std::string& file, int operation)
    {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << file;
        const bool locked = ::flock(fd, operation | LOCK_NB) == 0;
        ::close(fd);
        return locked;
    }

    vellora::test::TempDirectory m_dir;
    const std::string m_file = m_dir.pathOf("Vellora.dat");
};

// ---- The lock ------------------------------------------------------------------------------------------------

TEST_F(CatalogueFileLock, ExclusiveHolderKeepsEveryOtherOpenOutUntilReleased)
{
    m_dir.write("Vellora.dat", "Old\r\n\tBook\r\n");
    CatalogueFile held(m_file, Access::Exclusive);
    const auto tree = treeOf({"New"});

    const Failure opens[] = {
        failureOf([&] { CatalogueFile(m_file, Access::Exclusive); }),
        failureOf([&] { CatalogueFile(m_file, Access::Shared); }),
        failureOf([&] { CatalogueFile(m_file, Access::Exclusive, IfMissing::Create); }),
        failureOf([&] { LoadCatalogue(*tree, m_file); }),
    };
    for (const Failure& failure : opens) {
        EXPECT_EQ(failure.message, "Cannot open file " + m_file);
        EXPECT_EQ(failure.kind, Kind::InUse);
        EXPECT_EQ(failure.reason, kInUse);
    }
    const Failure save = failureOf([&] { SaveCatalogue(*tree, m_file); });
    EXPECT_EQ(save.message, "Cannot create file " + m_file);
    EXPECT_EQ(save.kind, Kind::InUse);
    EXPECT_EQ(save.reason, kInUse);
    EXPECT_EQ(readFile(m_file), "Old\r\n\tBook\r\n");
    EXPECT_EQ(outline(*tree), "New\n\tBook of New\n");
    EXPECT_EQ(entries(), std::set<std::string> {"Vellora.dat"});

    held.release();
    EXPECT_FALSE(held.isOpen());
    EXPECT_NO_THROW(SaveCatalogue(*tree, m_file));
    EXPECT_EQ(readFile(m_file), "New\r\n\tBook of New\r\n");
}

TEST_F(CatalogueFileLock, SharedHoldersLoadTogetherAndKeepChangesOut)
{
    m_dir.write("Vellora.dat", "A\r\n\tB\r\n");
    CatalogueFile first(m_file, Access::Shared);
    CatalogueFile second(m_file, Access::Shared);
    Catalogue one;
    Catalogue two;
    first.load(one);
    second.load(two);
    EXPECT_EQ(outline(one), "A\n\tB\n");
    EXPECT_EQ(outline(two), "A\n\tB\n");

    EXPECT_EQ(failureOf([&] { CatalogueFile(m_file, Access::Exclusive); }).reason, kInUse);
    EXPECT_EQ(failureOf([&] { SaveCatalogue(one, m_file); }).reason, kInUse);
    EXPECT_THROW(first.save(one), std::logic_error);
    EXPECT_THROW(CatalogueFile(m_file, Access::Shared, IfMissing::Create), std::logic_error);
    EXPECT_EQ(readFile(m_file), "A\r\n\tB\r\n");
}

TEST_F(CatalogueFileLock, LockPassesToTheNewFileOfEachSave)
{
    m_dir.write("Vellora.dat", "Old\r\n");
    CatalogueFile file(m_file, Access::Exclusive);
    Catalogue tree;
    file.load(tree);
    for (const char* author : {"First", "Second"}) {
        SCOPED_TRACE(author);
        const ino_t before = inodeOf(m_file);
        tree.appendNode(nullptr, author);
        file.save(tree);
        EXPECT_NE(inodeOf(m_file), before); // a new file took the name
        EXPECT_FALSE(lockable(m_file, LOCK_SH));
        EXPECT_EQ(failureOf([&] { CatalogueFile(m_file, Access::Shared); }).reason, kInUse);
        Catalogue reloaded;
        file.load(reloaded);
        EXPECT_EQ(outline(reloaded), outline(tree));
    }
    EXPECT_EQ(readFile(m_file), "Old\r\nFirst\r\nSecond\r\n");
    EXPECT_EQ(entries(), std::set<std::string> {"Vellora.dat"});

    // Moved, the lock goes with the file; released, it is free.
    CatalogueFile moved = std::move(file);
    EXPECT_FALSE(file.isOpen()); // NOLINT(bugprone-use-after-move): a moved-from file is closed
    EXPECT_TRUE(moved.isOpen());
    EXPECT_FALSE(lockable(m_file, LOCK_SH));
    moved = CatalogueFile();
    EXPECT_TRUE(lockable(m_file, LOCK_EX));
}

// Another process's save renames a new file over the name between this open and its lock: the lock taken on
// the file the name stood for a moment ago locks nobody out, so the open goes on to the new file.
TEST_F(CatalogueFileLock, OpenLocksTheFileTheNameStandsForOnceLocked)
{
    for (const bool newFileHeld : {false, true}) {
        SCOPED_TRACE(newFileHeld ? "the new file is held" : "the new file is free");
        m_dir.write("Vellora.dat", "Old\r\n");
        m_dir.write("incoming", "New\r\n");
        int holder = -1;
        int calls = 0;
        CatalogueFile::setBeforeLockHookForTesting([&] {
            if (++calls > 1)
                return;
            if (newFileHeld) {
                holder = ::open(path("incoming").c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
            }
            ASSERT_EQ(::rename(path("incoming").c_str(), m_file.c_str()), 0);
        });
        Catalogue tree;
        const Failure failure = failureOf([&] {
            CatalogueFile file(m_file, Access::Exclusive);
            file.load(tree);
        });
        CatalogueFile::setBeforeLockHookForTesting(nullptr);
        if (holder >= 0)
            ::close(holder);
        EXPECT_EQ(calls, 2); // once on the replaced file, once on the new one
        if (newFileHeld) {
            EXPECT_EQ(failure.reason, kInUse);
            EXPECT_EQ(outline(tree), "");
        } else {
            EXPECT_EQ(failure.message, "<no CatalogueError>");
            EXPECT_EQ(outline(tree), "New\n");
        }
    }
}

// Saves rename a new file over the name while others try to lock it. A lock taken on the file that the name
// stood for a moment ago locks nobody out, and its holder reads a text that is no longer the catalogue's. The
// holders are processes of their own, as every holder of a catalogue is (a catalogue is one thread's), and count
// what they see in memory they share.
TEST_F(CatalogueFileLock, EveryHolderHoldsTheFileTheNameStandsFor)
{
    SaveCatalogue(*treeOf({"A"}), m_file);
    struct Counts
    {
        std::atomic<int> holders {0};
        std::atomic<int> overlaps {0};
        std::atomic<int> staleLocks {0};
        std::atomic<int> sessions {0};
        std::atomic<int> otherFailures {0};
    };
    static_assert(std::atomic<int>::is_always_lock_free, "counted across processes");
    void* shared = ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    Counts& counts = *new (shared) Counts;
    const auto holder = [&](int seed) {
        for (int i = 0; i < 400; ++i) {
            try {
                CatalogueFile file(m_file, Access::Exclusive);
                if (counts.holders.fetch_add(1) != 0)
                    ++counts.overlaps;
                // Under the lock nobody else changes the file, so what it loads is what the name holds.
                Catalogue loaded;
                file.load(loaded);
                std::string expected;
                for (const char c : outline(loaded))
                    expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
                if (readFile(m_file) != expected)
                    ++counts.staleLocks;
                file.save(*treeOf({"Author " + std::to_string(seed) + "-" + std::to_string(i)}));
                ++counts.sessions;
                counts.holders.fetch_sub(1);
            } catch (const CatalogueError& error) {
                if (error.reason() != kInUse)
                    ++counts.otherFailures;
            }
        }
    };
    std::vector<pid_t> children;
    for (int seed = 0; seed < 4; ++seed) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            holder(seed);
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(counts.overlaps.load(), 0);
    EXPECT_EQ(counts.staleLocks.load(), 0);
    EXPECT_EQ(counts.otherFailures.load(), 0) << "a holder failed otherwise than finding the catalogue in use";
    EXPECT_GT(counts.sessions.load(), 0);
    EXPECT_EQ(entries(), std::set<std::string> {"Vellora.dat"});
    counts.~Counts();
    ::munmap(shared, sizeof(Counts));
}

// ---- What the name stands for ------------------------------------------------------------------------------

struct NodeCase
{
    const char* name;
    std::function<bool(const std::string& path)> make; // false: cannot be made here (skipped)
};

const NodeCase kNodes[] = {
    {"Fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666) == 0; }},
    {"Directory", [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; }},
    {"Socket",
        [](const std::string& p) {
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            if (p.size() >= sizeof address.sun_path)
                return false;
            p.copy(address.sun_path, p.size());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            return bound;
        }},
    // The null device's numbers: what `vellora-cli add /dev/null` would have replaced.
    {"CharacterDevice", [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; }},
    {"LinkToAFifo",
        [](const std::string& p) {
            return ::mkfifo((p + ".fifo").c_str(), 0666) == 0 && ::symlink("Vellora.dat.fifo", p.c_str()) == 0;
        }},
};

class NotARegularFile : public CatalogueFileLock, public ::testing::WithParamInterface<NodeCase>
{
};

TEST_P(NotARegularFile, IsNeitherReadNorReplaced)
{
    if (!GetParam().make(m_file))
        GTEST_SKIP() << "this user cannot make a " << GetParam().name << " here";
    struct stat before = {};
    ASSERT_EQ(::lstat(m_file.c_str(), &before), 0);
    const std::set<std::string> made = entries();
    const auto tree = treeOf({"A"});

    // A FIFO opened for reading would wait for a writer: these return at once.
    for (const Failure& failure :
        {failureOf([&] { LoadCatalogue(*tree, m_file); }), failureOf([&] { CatalogueFile(m_file, Access::Shared); }),
            failureOf([&] { CatalogueFile(m_file, Access::Exclusive, IfMissing::Create); })}) {
        EXPECT_EQ(failure.message, "Cannot open file " + m_file);
        EXPECT_EQ(failure.kind, Kind::NotRegularFile);
        EXPECT_EQ(failure.reason, "not a regular file");
    }
    const Failure save = failureOf([&] { SaveCatalogue(*tree, m_file); });
    EXPECT_EQ(save.message, "Cannot create file " + m_file);
    EXPECT_EQ(save.kind, Kind::NotRegularFile);
    EXPECT_EQ(save.reason, "not a regular file");

    struct stat after = {};
    ASSERT_EQ(::lstat(m_file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(entries(), made); // no temporary file beside it
    EXPECT_EQ(outline(*tree), "A\n\tBook of A\n");
}

INSTANTIATE_TEST_SUITE_P(CatalogueFile, NotARegularFile, ::testing::ValuesIn(kNodes),
    [](const ::testing::TestParamInfo<NodeCase>& info) { return info.param.name; });

TEST_F(CatalogueFileLock, DanglingLinkIsAMissingFileMadeWhereTheLinkPoints)
{
    ASSERT_EQ(::mkdir(path("real").c_str(), 0755), 0);
    // Two links in a row, the second relative to the directory of the first.
    ASSERT_EQ(::symlink("real/hop", m_file.c_str()), 0);
    ASSERT_EQ(::symlink("books.dat", path("real/hop").c_str()), 0);
    const std::string real = path("real/books.dat");
    const auto tree = treeOf({"A"});

    EXPECT_EQ(failureOf([&] { LoadCatalogue(*tree, m_file); }).message, "Cannot open file " + m_file);
    {
        // Made for the lock and let go with nothing saved: the link dangles again.
        CatalogueFile file(m_file, Access::Exclusive, IfMissing::Create);
        EXPECT_TRUE(file.created());
        EXPECT_EQ(readFile(real), "");
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(real)));

    SaveCatalogue(*tree, m_file);
    EXPECT_EQ(readFile(real), "A\r\n\tBook of A\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(m_file));
    EXPECT_TRUE(std::filesystem::is_symlink(path("real/hop")));
    EXPECT_EQ(entries(), (std::set<std::string> {"Vellora.dat", "real"}));
    EXPECT_EQ(entries(path("real")), (std::set<std::string> {"books.dat", "hop"}));
}

TEST_F(CatalogueFileLock, MissingFileMadeForTheLockStaysOnlyOnceSavedIn)
{
    {
        CatalogueFile file(m_file, Access::Exclusive, IfMissing::Create);
        EXPECT_TRUE(file.created());
        EXPECT_FALSE(lockable(m_file, LOCK_SH)); // a second command sees it in use from the start
    }
    EXPECT_FALSE(std::filesystem::exists(m_file));
    EXPECT_EQ(failureOf([&] { CatalogueFile(m_file, Access::Exclusive); }).message, "Cannot open file " + m_file);

    CatalogueFile file(m_file, Access::Exclusive, IfMissing::Create);
    file.save(*treeOf({"A"}));
    EXPECT_FALSE(file.created());
    file.release();
    EXPECT_EQ(readFile(m_file), "A\r\n\tBook of A\r\n");
}

// ---- Temporary files ---------------------------------------------------------------------------------------

TEST_F(CatalogueFileLock, SaveRemovesTheTemporaryFilesOfDeadSavesOnly)
{
    SaveCatalogue(*treeOf({"A"}), m_file);
    const std::string stale[] = {"Vellora.dat.tmp-abc123", "Vellora.dat.tmp-Zz09Yy", "Vellora.dat.tmp-ABCdef12"};
    const std::string kept[] = {"Vellora.dat.tmp-abc", "Vellora.dat.tmp-abc12!", "Vellora.dat.tmp-abcdefghi",
        "Other.dat.tmp-abc123", "Vellora.dat.tmp-live01", "Vellora.dat.tmp-fifo01", "Vellora.dat.tmp-link01"};
    for (const std::string& name : stale)
        m_dir.write(name, "left by a killed save");
    for (const std::string& name : kept)
        m_dir.write(name, "not ours to remove");
    // A save still running holds the lock of its file.
    const int live = ::open(path("Vellora.dat.tmp-live01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
    std::filesystem::remove(path("Vellora.dat.tmp-fifo01"));
    ASSERT_EQ(::mkfifo(path("Vellora.dat.tmp-fifo01").c_str(), 0666), 0);
    std::filesystem::remove(path("Vellora.dat.tmp-link01"));
    ASSERT_EQ(::symlink("Other.dat.tmp-abc123", path("Vellora.dat.tmp-link01").c_str()), 0);

    SaveCatalogue(*treeOf({"B"}), m_file);
    ::close(live);
    std::set<std::string> expected(std::begin(kept), std::end(kept));
    expected.insert("Vellora.dat");
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(readFile(path("Other.dat.tmp-abc123")), "not ours to remove");
    EXPECT_EQ(readFile(m_file), "B\r\n\tBook of B\r\n");
}

TEST_F(CatalogueFileLock, NamesUpToTheLimitSaveAndTheirStaleTemporariesGo)
{
    // 255 bytes; the second name has a two-byte character where its temporary name must be cut.
    const std::string names[] = {std::string(255, 'n'), std::string(243, 'c') + "\xD0\x96" + std::string(10, 'z')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const std::string file = path(name);
        SaveCatalogue(*treeOf({"A"}), file);
        EXPECT_EQ(readFile(file), "A\r\n\tBook of A\r\n");

        // What a killed save of this name leaves: the name cut to leave room for ".tmp-" and six letters.
        const std::size_t cut = name[0] == 'n' ? 244 : 243;
        const std::string leftover = name.substr(0, cut) + ".tmp-Dead01";
        ASSERT_LE(leftover.size(), 255u);
        m_dir.write(leftover, "left by a killed save");
        SaveCatalogue(*treeOf({"B"}), file);
        EXPECT_EQ(readFile(file), "B\r\n\tBook of B\r\n");
        EXPECT_EQ(entries(), std::set<std::string> {name});
        std::filesystem::remove(file);
    }
}

// ---- Who may write -----------------------------------------------------------------------------------------

struct PermissionCase
{
    const char* name;
    mode_t directoryMode;
    int fileMode; // -1: no catalogue yet
    bool saved;
    bool inPlace; // saved by writing the file itself, not through a new file
};

const PermissionCase kPermissions[] = {
    {"WritableFileAndDirectory", 0755, 0644, true, false},
    {"ReadOnlyFile", 0755, 0444, false, false},
    {"ReadOnlyDirectoryIsWrittenInPlace", 0555, 0644, true, true},
    {"ReadOnlyFileInReadOnlyDirectory", 0555, 0444, false, false},
    {"NoFileInReadOnlyDirectory", 0555, -1, false, false},
    {"DirectoryThatCannotBeListed", 0355, 0600, true, false},
};

void PrintTo(const PermissionCase& c, std::ostream* out)
{
    *out << c.name;
}

class WritePermission : public CatalogueFileLock, public ::testing::WithParamInterface<PermissionCase>
{
};

// Root may write any file, so this runs as nobody when the tests run as root.
TEST_P(WritePermission, DecidesWhetherAndHowTheCatalogueIsSaved)
{
    if (rerunAsNobody())
        return;
    const PermissionCase& c = GetParam();
    // Where a save written in place keeps its recovery copy until it is done.
    const vellora::test::ScopedEnvironment data("XDG_DATA_HOME", path("data"));
    const std::string dir = path("dir");
    const std::string file = dir + "/Vellora.dat";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string old = "Old author\r\n\tOld book\r\n\tAnother old book\r\n";
    if (c.fileMode >= 0) {
        m_dir.write("dir/Vellora.dat", old);
        ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(c.fileMode)), 0);
    }
    const ino_t original = c.fileMode >= 0 ? inodeOf(file) : 0;
    ASSERT_EQ(::chmod(dir.c_str(), c.directoryMode), 0);

    // Shorter than the old text, then longer: the file must end where the new text does.
    const std::unique_ptr<Catalogue> trees[] = {treeOf({"New"}), treeOf({"Newer", "Longer", "Still longer"})};
    for (const std::unique_ptr<Catalogue>& tree : trees) {
        const ino_t before = c.fileMode >= 0 ? inodeOf(file) : 0;
        const Failure failure = failureOf([&] { SaveCatalogue(*tree, file); });
        if (c.saved) {
            EXPECT_EQ(failure.message, "<no CatalogueError>") << failure.reason;
            Catalogue loaded;
            LoadCatalogue(loaded, file);
            EXPECT_EQ(outline(loaded), outline(*tree));
            EXPECT_EQ(inodeOf(file) == before, c.inPlace);
        } else {
            EXPECT_EQ(failure.message, "Cannot create file " + file);
            EXPECT_EQ(failure.kind, Kind::CannotCreate);
            EXPECT_NE(failure.reason, "");
            if (c.fileMode >= 0) {
                EXPECT_EQ(readFile(file), old);
                EXPECT_EQ(inodeOf(file), original);
            }
        }
    }
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::set<std::string> expected
        = c.fileMode >= 0 || c.saved ? std::set<std::string> {"Vellora.dat"} : std::set<std::string> {};
    EXPECT_EQ(entries(dir), expected);
    EXPECT_EQ(recoveryCopies(path("data")), std::set<std::string> {});
    if (c.fileMode >= 0) {
        struct stat info = {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(c.fileMode));
    }
}

INSTANTIATE_TEST_SUITE_P(CatalogueFile, WritePermission, ::testing::ValuesIn(kPermissions),
    [](const ::testing::TestParamInfo<PermissionCase>& info) { return info.param.name; });

// The rule is what the system lets this user write, so root, who may write any file, saves a 0444 one.
TEST_F(CatalogueFileLock, RootSavesAReadOnlyCatalogueAndKeepsItsModeAndOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may write a file whatever its mode";
    m_dir.write("Vellora.dat", "Old\r\n");
    ASSERT_EQ(::chmod(m_file.c_str(), 0444), 0);
    ASSERT_EQ(::chown(m_file.c_str(), 65534, 65534), 0);
    SaveCatalogue(*treeOf({"New"}), m_file);
    struct stat info = {};
    ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    // A catalogue of another user saved by root stays that user's, who can go on saving it.
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(readFile(m_file), "New\r\n\tBook of New\r\n");
    EXPECT_EQ(entries(), std::set<std::string> {"Vellora.dat"});
}

// A shared directory with the sticky bit: a user may make files in it but not rename over another user's, and
// a new file would not keep the owner anyway. A catalogue the user may write is then written in place.
TEST_F(CatalogueFileLock, SharedCatalogueOfAnotherUserInAStickyDirectoryIsWrittenInPlace)
{
    const char* prepared = std::getenv("VELLORA_TEST_STICKY_DIR");
    if (!prepared) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to make a catalogue of another user";
        const std::string dir = path("shared");
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
        ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
        m_dir.write("shared/Vellora.dat", "Old\r\n");
        ASSERT_EQ(::chmod(path("shared/Vellora.dat").c_str(), 0666), 0);
        ASSERT_EQ(::mkdir(path("data").c_str(), 0777), 0);
        ASSERT_EQ(::chmod(path("data").c_str(), 0777), 0);
        rerunAsNobody({{"VELLORA_TEST_STICKY_DIR", dir}, {"XDG_DATA_HOME", path("data")}});
        struct stat info = {};
        ASSERT_EQ(::stat(path("shared/Vellora.dat").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_mode & 07777, 0666u);
        EXPECT_EQ(readFile(path("shared/Vellora.dat")), "New\r\n\tBook of New\r\n");
        EXPECT_EQ(entries(path("shared")), std::set<std::string> {"Vellora.dat"});
        EXPECT_EQ(recoveryCopies(path("data")), std::set<std::string> {});
        return;
    }
    const std::string file = std::string(prepared) + "/Vellora.dat";
    const ino_t before = inodeOf(file);
    CatalogueFile catalogue(file, Access::Exclusive);
    catalogue.save(*treeOf({"New"}));
    EXPECT_EQ(inodeOf(file), before);
    EXPECT_EQ(readFile(file), "New\r\n\tBook of New\r\n");
    EXPECT_EQ(entries(prepared), std::set<std::string> {"Vellora.dat"});
}

} // namespace
