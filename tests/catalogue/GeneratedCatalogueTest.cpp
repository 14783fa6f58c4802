// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/Catalogue.h"
#include "catalogue/Comparisons.h"
#include "catalogue/Sorting.h"
#include "storage/CatalogueFile.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace vellora;

namespace {

// The catalogue of the measuring tools' `make-catalogue FILE --nodes 1000000 --seed 1`, and the files that the
// sorts of this program made of it before their work was shared among threads, by their SHA-256.
constexpr char kGenerated[] = "480891638cf81af6b01f4cd9af5f47191b5a036b4603c82f5d0c26a0350f1e44";
constexpr char kSortedByName[] = "c14016d485ba6ba303c192ed60f9b52b6508f3da2e81997366848af79bbafa82";
constexpr char kSortedByFileName[] = "69971851b83137e22218c95458472e4a2db1bc4c701f5c23070f2309cfe56066";

// The environment variable wins over the directory fixed at build time. With neither, the empty
// string comes back, and SetUp treats that as a reason to skip.
std::string toolsDirectory()
{
    if (const char* given = std::getenv("VELLORA_TOOLS"))
        return given;
#ifdef VELLORA_SOURCE_DIR
    return std::string(VELLORA_SOURCE_DIR) + "/../shared/tools";
#else
    return {};
#endif
}

// Returns the digest as 64 hex digits, or an empty string when the command cannot be started or
// prints too little. An empty result equals none of the digests above, so a failure here shows up
// as a mismatch.
std::string sha256Of(const std::string& file)
{
    const std::string command = "sha256sum '" + file + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    char digest[65] = {};
    // sha256sum prints the digest first and the file name after it, so the first 64 characters are
    // all that is wanted.
    const bool read = std::fread(digest, 1, 64, pipe) == 64;
    ::pclose(pipe);
    return read ? std::string(digest, 64) : std::string();
}

class GeneratedCatalogue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string tool = toolsDirectory() + "/make-catalogue";
        // Read access is enough, because the script is handed to python3 and not run by itself. A
        // machine without these tools skips the test; from here on, a tool that fails is a test
        // failure.
        if (toolsDirectory().empty() || ::access(tool.c_str(), R_OK) != 0
            || std::system("python3 --version >/dev/null 2>&1") != 0
            || std::system("sha256sum --version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no catalogue generator (VELLORA_TOOLS, or ../shared/tools beside the checkout), "
                            "no python3 or no sha256sum";
        m_file = m_dir.pathOf("generated.dat");
        const std::string command = "python3 '" + tool + "' '" + m_file + "' --nodes 1000000 --seed 1 >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // Checked before anything is loaded: with other input the two sorted digests would mean
        // nothing. A fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(sha256Of(m_file), kGenerated) << "the generator no longer makes the catalogue these figures are of";
    }

    // The generated catalogue, loaded, changed by change, and saved.
    std::string savedAfter(void (*change)(Catalogue&))
    {
        Catalogue tree;
        LoadCatalogue(tree, m_file);
        EXPECT_EQ(tree.nodeCount(), 1000000u);
        change(tree);
        // Each case overwrites this file but leaves the generated one as it was, so every case
        // starts from the same bytes.
        const std::string saved = m_dir.pathOf("saved.dat");
        SaveCatalogue(tree, saved);
        return sha256Of(saved);
    }

    vellora::test::TempDirectory m_dir;
    std::string m_file;
};

// One generated file for all three, since making it takes longer than the rest.
TEST_F(GeneratedCatalogue, ComesBackAndSortsByteForByteAsBefore)
{
    struct Case
    {
        const char* name;
        void (*change)(Catalogue&);
        const char* digest;
    };
    // The first case changes nothing, so its digest must be that of the input: loading and saving
    // alone lose no byte. If it passes and a sorted case fails, the sort is the place to look.
    const Case cases[] = {
        {"loaded and saved", [](Catalogue&) {}, kGenerated},
        {"sorted by name", [](Catalogue& tree) { SortTree(tree, CompareByName); }, kSortedByName},
        {"sorted by file name", [](Catalogue& tree) { SortTree(tree, CompareByFileName); }, kSortedByFileName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(savedAfter(c.change), c.digest);
    }
}

} // namespace
