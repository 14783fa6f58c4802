// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/CatalogueSession.h"

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueError.h"
#include "files/FileDescriptor.h"
#include "storage/CatalogueFile.h"

#include "RecoveryCopy.h"

#include "CatalogueFailure.h"
#include "FileContents.h"
#include "TempDirectory.h"
#include "TreeOutline.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vellora;
using vellora::test::Failure;
using vellora::test::failureOf;
using vellora::test::outline;
using vellora::test::readFile;
using vellora::test::writeFile;
using Access = CatalogueFile::Access;
using IfMissing = CatalogueFile::IfMissing;
using Kind = CatalogueError::Kind;

namespace {

bool exists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// Whether another holder could take the catalogue's exclusive lock right now, or why not.
std::optional<Kind> whyNotHeldElsewhere(const std::string& file)
{
    try {
        CatalogueFile other(file, Access::Exclusive);
    } catch (const CatalogueError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// The names in a directory that are neither the catalogue nor one of the given backups: temporary files left by
// a save, a backup no one expected.
std::set<std::string> strayNames(const std::string& directory, const std::set<std::string>& expected)
{
    std::set<std::string> stray;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (!expected.contains(name))
            stray.insert(name);
    }
    return stray;
}

// What a case of the run's policy finds, keeps alive through the run and leaves.
struct Situation
{
    vellora::test::TempDirectory dir;
    std::string file;
    // Held by the case from its start to its end: another process's lock, another run.
    FileDescriptor foreignLock;
    std::unique_ptr<CatalogueSession> otherRun;
    Catalogue otherTree;
};

struct PolicyCase
{
    const char* name;
    // Where the catalogue is, below the case's directory.
    const char* place;
    // Makes what the run finds there; false when this system does not let the test make it (the case is skipped).
    std::function<bool(Situation&)> before;
    const char* loaded; // the run's tree once opened
    // Done between the run's open and its save.
    std::function<void(Situation&)> meanwhile;
    std::optional<Kind> refused; // how every save of the run fails; none: it saves
    // The catalogue's bytes after the save; none: not a regular file, and still the same one.
    std::optional<std::string> stored;
    std::vector<std::pair<std::string, std::string>> backups; // every backup there afterwards, with its bytes
    bool unprivileged = false; // as root, run by the user nobody: root reads and writes whatever the modes say
};

void PrintTo(const PolicyCase& c, std::ostream* out)
{
    *out << c.name;
}

bool nothing(Situation&)
{
    return true;
}

std::function<bool(Situation&)> file(std::string bytes)
{
    return [bytes](Situation& s) {
        writeFile(s.file, bytes);
        return true;
    };
}

std::function<bool(Situation&)> heldByAnotherProgram(std::string bytes)
{
    return [bytes](Situation& s) {
        writeFile(s.file, bytes);
        s.foreignLock.reset(::open(s.file.c_str(), O_RDONLY | O_CLOEXEC));
        return s.foreignLock.isOpen() && ::flock(s.foreignLock.get(), LOCK_EX | LOCK_NB) == 0;
    };
}

std::function<bool(Situation&)> heldByAnotherRun(std::string bytes)
{
    return [bytes](Situation& s) {
        if (!bytes.empty())
            writeFile(s.file, bytes);
        s.otherRun = std::make_unique<CatalogueSession>(s.file);
        s.otherRun->openForRun(s.otherTree);
        return true;
    };
}

bool makeSocket(const std::string& path)
{
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (!fd.isOpen() || path.size() >= sizeof address.sun_path)
        return false;
    path.copy(address.sun_path, path.size());
    return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

const std::string kDamaged = "A\r\n\t\t\tlost\r\nB\r\n";
const std::string kAfterNul("A\r\n\tB\0x\r\n\tC\r\n", 13);

const PolicyCase kPolicies[] = {
    {"MissingIsMadeByTheSave", "Vellora.dat", nothing, "", {}, std::nullopt, "Mine\r\n", {}},
    {"EmptyIsReplaced", "Vellora.dat", file(""), "", {}, std::nullopt, "Mine\r\n", {}},
    {"WholeNeedsNoBackup", "Vellora.dat", file("A\n\tB\n"), "A\n\tB\n", {}, std::nullopt, "A\r\n\tB\r\nMine\r\n", {}},
    {"TooDeepIsBackedUp", "Vellora.dat", file(kDamaged), "A\n", {}, std::nullopt, "A\r\nMine\r\n",
        {{"Vellora.dat.bak", kDamaged}}},
    // The text ends at the NUL, but the lines after it are data a save never wrote.
    {"LinesAfterANulAreBackedUp", "Vellora.dat", file(kAfterNul), "A\n\tB\n", {}, std::nullopt, "A\r\n\tB\r\nMine\r\n",
        {{"Vellora.dat.bak", kAfterNul}}},
    {"BackupTakesTheFirstFreeNumber", "Vellora.dat",
        [](Situation& s) {
            writeFile(s.file, kDamaged);
            writeFile(s.file + ".bak", "zero");
            writeFile(s.file + ".1.bak", "one");
            return true;
        },
        "A\n", {}, std::nullopt, "A\r\nMine\r\n",
        {{"Vellora.dat.bak", "zero"}, {"Vellora.dat.1.bak", "one"}, {"Vellora.dat.2.bak", kDamaged}}},
    // What cannot be read cannot be held or backed up, so it is never replaced either.
    {"UnreadableIsNeverReplaced", "Vellora.dat",
        [](Situation& s) {
            writeFile(s.file, "Theirs\r\n");
            return ::chmod(s.file.c_str(), 0200) == 0;
        },
        "", {}, Kind::CannotCreate, "Theirs\r\n", {}, true},
    // Whoever held it at the start has it for the whole run, also once they have let it go.
    {"HeldByAnotherProgram", "Vellora.dat", heldByAnotherProgram("Theirs\r\n"), "",
        [](Situation& s) { s.foreignLock.reset(); }, Kind::InUse, "Theirs\r\n", {}},
    {"HeldByAnotherRun", "Vellora.dat", heldByAnotherRun("First\r\n"), "", {}, Kind::InUse, "First\r\n", {}},
    {"HeldByARunThatSavesAndEndsFirst", "Vellora.dat", heldByAnotherRun("First\r\n"), "",
        [](Situation& s) {
            s.otherTree.appendNode(nullptr, "Added by the first");
            s.otherRun->save(s.otherTree);
            s.otherRun.reset();
        },
        Kind::InUse, "First\r\nAdded by the first\r\n", {}},
    // An installed copy's data directory, made (for the user alone) by the first save and not before.
    {"DataDirectoryIsMadeByTheSave", "data/vellora/Vellora.dat", nothing, "",
        [](Situation& s) { EXPECT_FALSE(exists(s.dir.pathOf("data"))) << "nothing is made before the save"; },
        std::nullopt, "Mine\r\n", {}},
    // Two runs started before the data directory existed: the one that saves second keeps the other's file.
    {"FileMadeMeanwhileIsBackedUp", "data/vellora/Vellora.dat", nothing, "",
        [](Situation& s) {
            CatalogueSession other(s.file);
            Catalogue tree;
            other.openForRun(tree);
            tree.appendNode(nullptr, "First");
            other.save(tree);
        },
        std::nullopt, "Mine\r\n", {{"Vellora.dat.bak", "First\r\n"}}},
    // A FIFO opened for reading would wait for a writer, a device may wait or rewind: none is ever opened.
    {"Fifo", "Vellora.dat", [](Situation& s) { return ::mkfifo(s.file.c_str(), 0600) == 0; }, "", {},
        Kind::NotRegularFile, std::nullopt, {}},
    {"CharacterDevice", "Vellora.dat",
        [](Situation& s) { return ::mknod(s.file.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, "", {},
        Kind::NotRegularFile, std::nullopt, {}},
    {"LinkToDevZero", "Vellora.dat", [](Situation& s) { return ::symlink("/dev/zero", s.file.c_str()) == 0; }, "", {},
        Kind::NotRegularFile, std::nullopt, {}},
    {"Socket", "Vellora.dat", [](Situation& s) { return makeSocket(s.file); }, "", {}, Kind::NotRegularFile,
        std::nullopt, {}},
    {"Directory", "Vellora.dat", [](Situation& s) { return ::mkdir(s.file.c_str(), 0700) == 0; }, "", {},
        Kind::NotRegularFile, std::nullopt, {}},
};

class RunPolicy : public ::testing::TestWithParam<PolicyCase>
{
};

// A run opens the catalogue, adds a book and saves, twice: what it started with, how its saves end, what is
// stored and kept afterwards.
TEST_P(RunPolicy, DecidesWhatTheRunLoadsAndWhetherItsSavesReplaceTheFile)
{
    const PolicyCase& c = GetParam();
    if (c.unprivileged && vellora::test::rerunAsNobody())
        return;
    Situation s;
    s.file = s.dir.pathOf(c.place);
    if (!c.before(s))
        GTEST_SKIP() << "cannot make a " << c.name << " here";
    struct stat found = {};
    const bool wasThere = ::lstat(s.file.c_str(), &found) == 0;

    Catalogue tree;
    CatalogueSession run(s.file);
    run.openForRun(tree);
    EXPECT_EQ(outline(tree), c.loaded);
    tree.appendNode(nullptr, "Mine");
    if (c.meanwhile)
        c.meanwhile(s);

    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save == 0 ? "the first save" : "the second save");
        const Failure failure = failureOf([&] { run.save(tree); });
        if (c.refused) {
            EXPECT_EQ(failure.kind, *c.refused);
            EXPECT_EQ(failure.message, "Cannot create file " + s.file);
        } else {
            EXPECT_EQ(failure.message, "<no CatalogueError>") << failure.reason;
        }
    }

    if (c.stored) {
        ::chmod(s.file.c_str(), 0600); // for the test to read, whatever the case made it
        EXPECT_EQ(readFile(s.file), *c.stored);
    } else {
        struct stat now = {};
        ASSERT_EQ(::lstat(s.file.c_str(), &now), 0);
        ASSERT_TRUE(wasThere);
        EXPECT_EQ(now.st_ino, found.st_ino);
        EXPECT_EQ(now.st_mode, found.st_mode);
    }
    std::set<std::string> expected {std::filesystem::path(s.file).filename().string()};
    for (const auto& [name, bytes] : c.backups) {
        EXPECT_EQ(readFile(std::filesystem::path(s.file).replace_filename(name)), bytes) << name;
        expected.insert(name);
    }
    const std::string directory = std::filesystem::path(s.file).parent_path();
    EXPECT_EQ(strayNames(directory, expected), std::set<std::string> {}) << "no temporary file, no other backup";
    if (std::string(c.place).starts_with("data/")) {
        for (const std::string& level : {s.dir.pathOf("data"), s.dir.pathOf("data/vellora")}) {
            struct stat info = {};
            ASSERT_EQ(::stat(level.c_str(), &info), 0) << level;
            EXPECT_EQ(info.st_mode & 0777, 0700u) << level;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogues, RunPolicy, ::testing::ValuesIn(kPolicies),
    [](const ::testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.name); });

class CatalogueSessionTest : public ::testing::Test
{
protected:
    vellora::test::TempDirectory m_dir;
    const std::string m_file = m_dir.pathOf("Vellora.dat");
};

TEST_F(CatalogueSessionTest, ARunHoldsItsCatalogueFromItsOpenToItsEnd)
{
    writeFile(m_file, "Mine\r\n");
    {
        Catalogue tree;
        CatalogueSession run(m_file);
        run.openForRun(tree);
        EXPECT_EQ(whyNotHeldElsewhere(m_file), Kind::InUse);
        EXPECT_EQ(failureOf([&] { CatalogueFile(m_file, Access::Shared); }).kind, Kind::InUse);
        // Still held once a save has put a new file in its place.
        tree.appendNode(nullptr, "More");
        run.save(tree);
        EXPECT_EQ(whyNotHeldElsewhere(m_file), Kind::InUse);
        EXPECT_EQ(readFile(m_file), "Mine\r\nMore\r\n");
    }
    EXPECT_EQ(whyNotHeldElsewhere(m_file), std::nullopt) << "let go with the session";

    // The next run has it again, and a closed one lets it go before its end.
    Catalogue next;
    CatalogueSession run(m_file);
    run.openForRun(next);
    EXPECT_EQ(outline(next), "Mine\nMore\n");
    run.close();
    EXPECT_EQ(whyNotHeldElsewhere(m_file), std::nullopt);
    EXPECT_THROW(run.save(next), std::logic_error);
}

TEST_F(CatalogueSessionTest, AMissingCatalogueIsHeldFromTheStartAndGoesAgainIfNeverSaved)
{
    auto first = std::make_unique<CatalogueSession>(m_file);
    Catalogue tree;
    first->openForRun(tree);
    EXPECT_TRUE(exists(m_file)) << "an empty file holds the place";
    {
        Catalogue secondTree;
        CatalogueSession second(m_file);
        second.openForRun(secondTree);
        secondTree.appendNode(nullptr, "Second");
        EXPECT_EQ(failureOf([&] { second.save(secondTree); }).kind, Kind::InUse);
    }
    first.reset();
    EXPECT_FALSE(exists(m_file));
}

TEST_F(CatalogueSessionTest, EachRunThatCouldNotLoadItsCatalogueKeepsABackupOfItsOwn)
{
    for (int run = 0; run < 3; ++run) {
        writeFile(m_file, kDamaged);
        Catalogue tree;
        CatalogueSession session(m_file);
        session.openForRun(tree);
        session.save(tree);
        EXPECT_EQ(readFile(m_file), "A\r\n");
    }
    EXPECT_EQ(readFile(m_file + ".bak"), kDamaged);
    EXPECT_EQ(readFile(m_file + ".1.bak"), kDamaged);
    EXPECT_EQ(readFile(m_file + ".2.bak"), kDamaged);

    // A catalogue that loads whole is not backed up again.
    Catalogue tree;
    CatalogueSession session(m_file);
    session.openForRun(tree);
    session.save(tree);
    EXPECT_FALSE(exists(m_file + ".3.bak"));
}

// Two runs started before the data directory existed: neither holds a file at the start. The first to save makes
// the directory and holds its file; the other cannot save while it does, and keeps its file once it has gone.
TEST_F(CatalogueSessionTest, TwoRunsStartedBeforeTheDataDirectoryExistedLoseNothing)
{
    const std::string file = m_dir.pathOf("data/vellora/Vellora.dat");
    auto first = std::make_unique<CatalogueSession>(file);
    CatalogueSession second(file);
    Catalogue firstTree;
    Catalogue secondTree;
    first->openForRun(firstTree);
    second.openForRun(secondTree);
    firstTree.appendNode(nullptr, "First");
    first->save(firstTree);
    EXPECT_EQ(readFile(file), "First\r\n");

    secondTree.appendNode(nullptr, "Second");
    const Failure held = failureOf([&] { second.save(secondTree); });
    EXPECT_EQ(held.kind, Kind::InUse);
    EXPECT_EQ(held.message, "Cannot create file " + file);
    EXPECT_EQ(readFile(file), "First\r\n");

    first.reset();
    second.save(secondTree);
    EXPECT_EQ(readFile(file), "Second\r\n");
    EXPECT_EQ(readFile(file + ".bak"), "First\r\n");

    // Once that run has ended, the next finds it there, and holds it.
    second.close();
    Catalogue next;
    CatalogueSession third(file);
    third.openForRun(next);
    EXPECT_EQ(outline(next), "Second\n");
    EXPECT_EQ(whyNotHeldElsewhere(file), Kind::InUse);
}

TEST_F(CatalogueSessionTest, ARefusedSaveSaysWhyInItsKindAndNamesTheCatalogue)
{
    writeFile(m_file, "Theirs\r\n");
    CatalogueFile holder(m_file, Access::Exclusive);
    Catalogue tree;
    CatalogueSession run(m_file);
    run.openForRun(tree);
    const Failure failure = failureOf([&] { run.save(tree); });
    EXPECT_EQ(failure.message, "Cannot create file " + m_file);
    EXPECT_EQ(failure.kind, Kind::InUse);
    EXPECT_EQ(failure.reason, "another process is using it");
}

struct CommandCase
{
    const char* name;
    std::optional<std::string> stored; // none: no file
    Access access;
    IfMissing ifMissing;
    std::optional<Kind> fails; // none: it opens
    const char* message; // the failure's, "%" standing for the file's name
    const char* loaded;
    bool holds; // the session holds the file once opened
};

void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << c.name;
}

class CommandOpen : public CatalogueSessionTest, public ::testing::WithParamInterface<CommandCase>
{
};

TEST_P(CommandOpen, HoldsAndLoadsOrThrowsAndHoldsNothing)
{
    const CommandCase& c = GetParam();
    if (c.stored)
        writeFile(m_file, *c.stored);
    Catalogue tree;
    CatalogueSession session(m_file);
    const Failure failure = failureOf([&] { session.open(tree, c.access, c.ifMissing); });
    if (c.fails) {
        std::string message = c.message;
        if (const auto at = message.find('%'); at != std::string::npos)
            message.replace(at, 1, m_file);
        EXPECT_EQ(failure.kind, *c.fails);
        EXPECT_EQ(failure.message, message);
        EXPECT_THROW(session.save(tree), std::logic_error) << "a command that could not load saves nothing";
    } else {
        EXPECT_EQ(failure.message, "<no CatalogueError>") << failure.reason;
    }
    EXPECT_EQ(outline(tree), c.loaded);
    if (c.holds) {
        EXPECT_EQ(whyNotHeldElsewhere(m_file), Kind::InUse);
    } else if (exists(m_file)) {
        EXPECT_EQ(whyNotHeldElsewhere(m_file), std::nullopt);
    }
    EXPECT_EQ(exists(m_file), c.stored.has_value() || (c.ifMissing == IfMissing::Create && !c.fails));
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandOpen,
    ::testing::Values(
        CommandCase {"Loads", "A\r\n\tB\r\n", Access::Exclusive, IfMissing::Fail, std::nullopt, "", "A\n\tB\n", true},
        CommandCase {"ReadsUnderASharedLock", "A\r\n", Access::Shared, IfMissing::Fail, std::nullopt, "", "A\n", true},
        CommandCase {"MissingFails", std::nullopt, Access::Exclusive, IfMissing::Fail, Kind::CannotOpen,
            "Cannot open file %", "", false},
        CommandCase {
            "MissingIsMadeEmpty", std::nullopt, Access::Exclusive, IfMissing::Create, std::nullopt, "", "", true},
        CommandCase {"StopsPartWayKeepingWhatItRead", "A\r\n\t\t\tdeep\r\nB\r\n", Access::Exclusive, IfMissing::Create,
            Kind::PartLoaded, "Invalid item level assignment", "A\n", false}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST_F(CatalogueSessionTest, CommandsFailAsInUseWhileAnotherHoldsTheCatalogue)
{
    writeFile(m_file, "A\r\n");
    Catalogue held;
    CatalogueSession run(m_file);
    run.openForRun(held);
    for (const Access access : {Access::Exclusive, Access::Shared}) {
        Catalogue tree;
        CatalogueSession command(m_file);
        const Failure failure = failureOf([&] { command.open(tree, access, IfMissing::Fail); });
        EXPECT_EQ(failure.kind, Kind::InUse);
        EXPECT_EQ(failure.message, "Cannot open file " + m_file);
        EXPECT_EQ(outline(tree), "");
    }
}

TEST_F(CatalogueSessionTest, ACommandSavesUnderTheLockItTookAndKeepsItAfterwards)
{
    writeFile(m_file, "A\r\n");
    Catalogue tree;
    CatalogueSession command(m_file);
    command.open(tree, Access::Exclusive, IfMissing::Fail);
    tree.appendNode(nullptr, "B");
    command.save(tree);
    EXPECT_EQ(readFile(m_file), "A\r\nB\r\n");
    EXPECT_EQ(whyNotHeldElsewhere(m_file), Kind::InUse);
    EXPECT_THROW(command.open(tree, Access::Exclusive, IfMissing::Fail), std::logic_error) << "opened once";

    // A reading command cannot save.
    CatalogueSession reader(m_dir.pathOf("other.dat"));
    writeFile(m_dir.pathOf("other.dat"), "");
    reader.open(tree, Access::Shared, IfMissing::Fail);
    EXPECT_THROW(reader.save(tree), std::logic_error);
}

// A link to the catalogue is followed only where its owner could not have put it there: it is root's or the
// caller's, or its owner may not write its directory (the kernel's fs.protected_symlinks rule, applied in every
// directory and without its trust in the directory's owner). Otherwise the catalogue is refused, the link named,
// and the file it points to left alone. A link in place of the paths file is never followed, whoever's it is: the
// save replaces the link itself, and nothing of what it points to is read or kept as a backup.
enum class LinkOutcome
{
    Followed,
    Refused,
    Replaced,
};

struct LinkCase
{
    const char* name;
    mode_t directoryMode;
    uid_t directoryOwner;
    gid_t directoryGroup;
    uid_t linkOwner;
    bool pathsLink; // the link is the paths file's; otherwise the catalogue's
    LinkOutcome outcome;
};

void PrintTo(const LinkCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProtectedLinks : public CatalogueSessionTest, public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P(ProtectedLinks, AreFollowedOnlyWhereTheirOwnerCouldNotHavePutThem)
{
    const LinkCase& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "making another user's link needs root";
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    // Root's own files, for root alone.
    const std::string secret = m_dir.pathOf("secret.dat");
    writeFile(secret, "Root's\r\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string shared = m_dir.pathOf("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.directoryOwner, c.directoryGroup), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.directoryMode), 0);
    const std::string catalogue = shared + "/Vellora.dat";
    const std::string link = c.pathsLink ? catalogue + ".paths" : catalogue;
    if (c.pathsLink)
        writeFile(catalogue, "Mine\r\n");
    ASSERT_EQ(::symlink(c.pathsLink ? (secret + ".paths").c_str() : secret.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    if (c.pathsLink) {
        writeFile(secret + ".paths", "Root's paths");
        ASSERT_EQ(::chmod((secret + ".paths").c_str(), 0600), 0);
    }

    Catalogue tree;
    CatalogueSession command(catalogue, "");
    const Failure opened = failureOf([&] { command.open(tree, Access::Exclusive, IfMissing::Fail); });
    Failure saved;
    if (opened.message == "<no CatalogueError>") {
        EXPECT_EQ(command.pathsLoaded().from, PathsLoad::From::Nothing);
        tree.appendBook(nullptr, "Added", "/added.txt");
        saved = failureOf([&] { command.save(tree); });
    }
    command.close();
    switch (c.outcome) {
    case LinkOutcome::Followed:
        EXPECT_EQ(opened.message, "<no CatalogueError>") << opened.reason;
        EXPECT_EQ(saved.message, "<no CatalogueError>") << saved.reason;
        return;
    case LinkOutcome::Replaced: {
        EXPECT_EQ(opened.message, "<no CatalogueError>") << opened.reason;
        EXPECT_EQ(saved.message, "<no CatalogueError>") << saved.reason;
        EXPECT_EQ(readFile(secret + ".paths"), "Root's paths");
        struct stat info = {};
        ASSERT_EQ(::lstat(link.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link itself is replaced";
        EXPECT_EQ(readFile(link).substr(0, 8), "VLRPATHS");
        EXPECT_EQ(readFile(catalogue), "Mine\r\nAdded\r\n");
        // Nothing of the file it pointed to is kept anywhere.
        for (const auto& entry : std::filesystem::directory_iterator(shared))
            EXPECT_EQ(entry.path().string().find(".bak"), std::string::npos) << entry.path();
        return;
    }
    case LinkOutcome::Refused:
        break;
    }
    EXPECT_EQ(opened.kind, Kind::UnsafeLink);
    EXPECT_EQ(opened.message, "Cannot open file " + link);
    EXPECT_NE(opened.reason.find("the link " + link + " is not followed: it belongs to another user"),
        std::string::npos)
        << opened.reason;
    EXPECT_EQ(readFile(secret), "Root's\r\n");
    // A run refuses it for the whole run, as it would a device.
    Catalogue runTree;
    CatalogueSession run(catalogue, "");
    run.openForRun(runTree);
    EXPECT_EQ(failureOf([&] { run.save(runTree); }).kind, Kind::UnsafeLink);
    EXPECT_EQ(readFile(secret), "Root's\r\n");
}

constexpr uid_t kNobody = 65534;
using enum LinkOutcome;

INSTANTIATE_TEST_SUITE_P(Links, ProtectedLinks,
    ::testing::Values(LinkCase {"OthersLinkInASharedStickyDirectory", 01777, 0, 0, kNobody, false, Refused},
        LinkCase {"OwnLinkInASharedStickyDirectory", 01777, 0, 0, 0, false, Followed},
        LinkCase {"LinkOfTheStickyDirectorysOwner", 01777, kNobody, kNobody, kNobody, false, Refused},
        LinkCase {"OthersLinkInAWritableDirectoryWithoutStickyBit", 0777, 0, 0, kNobody, false, Refused},
        LinkCase {"LinkOfTheDirectorysOwner", 0755, kNobody, kNobody, kNobody, false, Refused},
        LinkCase {"OthersLinkInADirectoryTheirGroupMayWrite", 0775, 0, kNobody, kNobody, false, Refused},
        LinkCase {"OthersLinkInAStickyDirectoryOthersCannotWrite", 01775, 0, 0, kNobody, false, Followed},
        LinkCase {"OthersLinkInADirectoryOfRootAlone", 0755, 0, 0, kNobody, false, Followed},
        LinkCase {"RootsLinkInADirectoryOfAnother", 0755, kNobody, kNobody, 0, false, Followed},
        LinkCase {"OthersPathsLinkInASharedStickyDirectory", 01777, 0, 0, kNobody, true, Replaced},
        LinkCase {"PathsLinkOfTheDirectorysOwner", 0755, kNobody, kNobody, kNobody, true, Replaced},
        LinkCase {"OwnPathsLink", 0755, 0, 0, 0, true, Replaced}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// A catalogue its user may write in a directory that takes no new file from them (the catalogue is then written
// in place): its paths go to the data directory, named for the catalogue's real path, where the next open finds
// them; only where they can be kept nowhere is the catalogue saved without them, and the session says so.
struct PathsPlaceCase
{
    const char* name;
    mode_t directoryMode; // of the catalogue's directory at the save
    bool pathsBeside; // a paths file of an earlier save beside the catalogue, which its user may not write
    bool dataDirectory; // the data directory can be made; otherwise a file stands where it would be
    enum class Kept
    {
        Beside,
        InTheDataDirectory,
        Nowhere, // the catalogue saved without them
        NotEvenTheCatalogue, // written in place it would need a recovery copy in the data directory
    } kept;
};

void PrintTo(const PathsPlaceCase& c, std::ostream* out)
{
    *out << c.name;
}

class PathsPlace : public ::testing::TestWithParam<PathsPlaceCase>
{
};

TEST_P(PathsPlace, PathsGoWhereTheirUserCanWriteAndTheLoadFindsThem)
{
    // Root writes in any directory, so the modes are tried as nobody.
    if (vellora::test::rerunAsNobody())
        return;
    using Kept = PathsPlaceCase::Kept;
    const PathsPlaceCase& c = GetParam();
    const vellora::test::TempDirectory dir;
    const std::string lib = dir.pathOf("lib");
    ASSERT_EQ(::mkdir(lib.c_str(), 0755), 0);
    const std::string catalogue = lib + "/cat.dat";
    {
        Catalogue tree;
        CatalogueSession first(catalogue, dir.pathOf("first"));
        first.open(tree, Access::Exclusive, IfMissing::Create);
        tree.appendBook(tree.appendNode(nullptr, "Author"), "Old book", "/old.txt");
        first.save(tree);
    }
    const std::string beside = catalogue + ".paths";
    const std::string besideBytes = readFile(beside);
    ASSERT_EQ(c.pathsBeside ? ::chmod(beside.c_str(), 0444) : ::unlink(beside.c_str()), 0);
    if (!c.dataDirectory)
        writeFile(dir.pathOf("blocked"), "");
    const std::string data = dir.pathOf(c.dataDirectory ? "data/vellora" : "blocked/vellora");
    char real[PATH_MAX];
    ASSERT_NE(::realpath(catalogue.c_str(), real), nullptr);
    const std::string elsewhere = pathsElsewherePath(data, real);
    const std::string oldCatalogue = readFile(catalogue);
    ASSERT_EQ(::chmod(lib.c_str(), c.directoryMode), 0);

    CatalogueSession session(catalogue, data);
    Catalogue tree;
    session.open(tree, Access::Exclusive, IfMissing::Fail);
    tree.appendBook(tree.topLevel(0), "New book", "/new.txt");
    const Failure failure = failureOf([&] { session.save(tree); });
    session.close();
    // The old book has its path when the paths file of the earlier save stayed.
    const std::string oldBook = c.pathsBeside ? "\tOld book [/old.txt]\n" : "\tOld book\n";
    const std::string both = "Author\n" + oldBook + "\tNew book [/new.txt]\n";
    const auto reloaded = [&] {
        Catalogue again;
        CatalogueSession reader(catalogue, data);
        reader.open(again, Access::Shared, IfMissing::Fail);
        return outline(again, true);
    };
    switch (c.kept) {
    case Kept::Beside:
    case Kept::InTheDataDirectory:
        ASSERT_EQ(failure.message, "<no CatalogueError>") << failure.reason;
        EXPECT_EQ(session.saveNotice(), "");
        EXPECT_EQ(session.lastSave().companion,
            c.kept == Kept::Beside ? SaveResult::Companion::Beside : SaveResult::Companion::Elsewhere);
        EXPECT_EQ(exists(elsewhere), c.kept == Kept::InTheDataDirectory);
        EXPECT_EQ(reloaded(), both);
        break;
    case Kept::Nowhere:
        ASSERT_EQ(failure.message, "<no CatalogueError>") << failure.reason;
        EXPECT_EQ(session.lastSave().companion, SaveResult::Companion::LeftOut);
        EXPECT_NE(session.saveNotice().find(catalogue + ": the books' paths were not kept (" + beside + ": "),
            std::string::npos)
            << session.saveNotice();
        EXPECT_NE(session.saveNotice().find("; the catalogue was saved without them"), std::string::npos);
        EXPECT_EQ(readFile(beside), besideBytes) << "a paths file its user may not write stays as it was";
        EXPECT_FALSE(exists(elsewhere));
        // The earlier paths still find their book by its place; the new one has none.
        EXPECT_EQ(reloaded(), "Author\n\tOld book [/old.txt]\n\tNew book\n");
        break;
    case Kept::NotEvenTheCatalogue:
        EXPECT_EQ(failure.message, "Cannot create file " + catalogue);
        EXPECT_NE(failure.reason.find("no recovery copy"), std::string::npos) << failure.reason;
        EXPECT_EQ(readFile(catalogue), oldCatalogue);
        break;
    }
    std::set<std::string> expected {"cat.dat"};
    if (c.pathsBeside || c.kept == Kept::Beside)
        expected.insert("cat.dat.paths");
    EXPECT_EQ(strayNames(lib, expected), std::set<std::string> {}) << "nothing new where nothing may be made";
    EXPECT_EQ(strayNames(lib, {}), expected);

    if (c.kept == Kept::InTheDataDirectory) {
        // Once the directory takes files again, the paths go back beside the catalogue and the data directory's
        // copy, which would tell of an older tree, goes.
        ASSERT_EQ(::chmod(lib.c_str(), 0755), 0);
        if (c.pathsBeside) {
            ASSERT_EQ(::chmod(beside.c_str(), 0644), 0);
        }
        Catalogue again;
        CatalogueSession later(catalogue, data);
        later.open(again, Access::Exclusive, IfMissing::Fail);
        EXPECT_EQ(outline(again, true), both);
        later.save(again);
        later.close();
        EXPECT_EQ(later.lastSave().companion, SaveResult::Companion::Beside);
        EXPECT_FALSE(exists(elsewhere));
        EXPECT_EQ(reloaded(), both);
    }
    ::chmod(lib.c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Directories, PathsPlace,
    ::testing::Values(PathsPlaceCase {"AnOpenDirectory", 0755, false, true, PathsPlaceCase::Kept::Beside},
        PathsPlaceCase {"AClosedDirectory", 0555, false, true, PathsPlaceCase::Kept::InTheDataDirectory},
        // The one beside, of an earlier save, names another catalogue text: the data directory's is taken.
        PathsPlaceCase {
            "AClosedDirectoryWithOlderPathsBeside", 0555, true, true, PathsPlaceCase::Kept::InTheDataDirectory},
        PathsPlaceCase {
            "AnOpenDirectoryWithPathsItsUserMayNotWrite", 0755, true, true, PathsPlaceCase::Kept::InTheDataDirectory},
        PathsPlaceCase {"PathsItsUserMayNotWriteAndNoDataDirectory", 0755, true, false, PathsPlaceCase::Kept::Nowhere},
        PathsPlaceCase {
            "AClosedDirectoryAndNoDataDirectory", 0555, false, false, PathsPlaceCase::Kept::NotEvenTheCatalogue}),
    [](const ::testing::TestParamInfo<PathsPlaceCase>& info) { return std::string(info.param.name); });

} // namespace
