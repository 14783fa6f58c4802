// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/Catalogue.h"
#include "files/FileDescriptor.h"
#include "storage/CatalogueSession.h"

#include "FileContents.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>

namespace {

using vellora::Catalogue;
using vellora::CatalogueSession;
using vellora::FileDescriptor;
using vellora::test::TempDirectory;
using vellora::test::writeFile;

struct StartCase
{
    const char* name;
    std::function<void(const TempDirectory&, FileDescriptor& lock)> before;
    bool heldElsewhere;
    // The backup's name beside the catalogue, as the run tells it before any save.
    std::optional<std::string> backup;
};

const std::string kDamaged = "A\r\n\t\t\tlost\r\nB\r\n";

class RunStart : public ::testing::TestWithParam<StartCase>
{
};

// What a run can tell the person at its start: that another program holds the catalogue, or that the catalogue did
// not load whole and under which name the next save keeps it first; and the save keeps it under that very name.
TEST_P(RunStart, TellsWhoHoldsTheCatalogueAndWhereTheNextSaveKeepsIt)
{
    const StartCase& c = GetParam();
    TempDirectory dir;
    const std::string file = dir.pathOf("Vellora.dat");
    FileDescriptor lock;
    c.before(dir, lock);

    Catalogue tree;
    CatalogueSession run(file);
    run.openForRun(tree);
    EXPECT_EQ(run.heldElsewhere(), c.heldElsewhere);
    const std::optional<std::string> backup = run.backupOnSave();
    EXPECT_EQ(backup, c.backup ? std::optional<std::string>(dir.pathOf(*c.backup)) : std::nullopt);
    if (!backup)
        return;
    run.save(tree);
    EXPECT_EQ(vellora::test::readFile(*backup), kDamaged);
    EXPECT_EQ(run.backupOnSave(), std::nullopt) << "kept once";
}

INSTANTIATE_TEST_SUITE_P(Catalogues, RunStart,
    ::testing::Values(StartCase {"Missing", [](const TempDirectory&, FileDescriptor&) {}, false, std::nullopt},
        StartCase {"Whole", [](const TempDirectory& d, FileDescriptor&) { d.write("Vellora.dat", "A\r\n"); }, false,
            std::nullopt},
        StartCase {"Damaged", [](const TempDirectory& d, FileDescriptor&) { d.write("Vellora.dat", kDamaged); }, false,
            "Vellora.dat.bak"},
        StartCase {"DamagedWithBackupsThere",
            [](const TempDirectory& d, FileDescriptor&) {
                d.write("Vellora.dat", kDamaged);
                d.write("Vellora.dat.bak", "older");
                d.write("Vellora.dat.1.bak", "old");
            },
            false, "Vellora.dat.2.bak"},
        // Whatever holds the file's lock (here a plain flock, as any program may take) holds it for the run.
        StartCase {"HeldByAnotherProgram",
            [](const TempDirectory& d, FileDescriptor& lock) {
                lock = FileDescriptor(::open(d.write("Vellora.dat", kDamaged).c_str(), O_RDWR | O_CLOEXEC));
                ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
            },
            true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
