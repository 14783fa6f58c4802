// SPDX-License-Identifier: GPL-3.0-or-later

#include "DescriptorLimit.h"
#include "FileContents.h"
#include "ReadAhead.h"
#include "TempDirectory.h"
#include "recognition/BookRecognition.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using namespace vellora;
using vellora::test::SanitizerNeedsDescriptors;
using vellora::test::TempDirectory;
using vellora::test::underDescriptorLimit;

constexpr std::size_t Readers = 4;
constexpr std::size_t InFlight = 16;

std::vector<std::string> writeBooks(const TempDirectory& dir, int count)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        // Appended piece by piece: GCC's -O3 takes "literal" + std::string for an overlapping copy (-Wrestrict).
        const std::string number = std::to_string(i);
        std::string name = "b";
        name.append(number).append(".txt");
        std::string text = "Title ";
        text.append(number).append("\r\n");
        paths.push_back(dir.write(name, text));
    }
    return paths;
}

ReadAhead::Walk pushing(const std::vector<std::string>& paths)
{
    return [&paths](ReadAhead& queue) {
        for (const std::string& path : paths)
            queue.push(ReadAhead::StepKind::File, path, PathType::RegularFile);
    };
}

// With no descriptor free, every head, whether a reader or the importing thread read it, comes closed and says
// that it found no descriptor: never a file that cannot be read.
TEST(ReadAheadDescriptors, AHeadThatFindsNoDescriptorSaysSo)
{
    if (SanitizerNeedsDescriptors)
        GTEST_SKIP() << "the sanitizer needs descriptors of its own";
    TempDirectory dir;
    const std::vector<std::string> paths = writeBooks(dir, 40);
    const int status = underDescriptorLimit(0, [&] {
        ReadAhead ahead(Readers, InFlight, pushing(paths), InFlight);
        std::size_t steps = 0;
        while (ReadAhead::Step* step = ahead.next()) {
            if (step->head.isOpen() || step->head.descriptorShortage() != EMFILE)
                return 1;
            ++steps;
            ahead.release();
        }
        return steps == paths.size() ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: a head opened or did not say why not; 2: steps lost";
}

// Closing the heads ahead lets go of every descriptor the pool holds: each of those files is read again when its
// turn comes, by the importing thread alone from then on.
TEST(ReadAheadDescriptors, HeadsClosedAheadAreReadAgainInTurn)
{
    TempDirectory dir;
    const std::vector<std::string> paths = writeBooks(dir, 60);
    ReadAhead ahead(Readers, InFlight, pushing(paths), InFlight);
    std::size_t index = 0;
    while (ReadAhead::Step* step = ahead.next()) {
        if (index == 5)
            ahead.closeHeadsAhead();
        ASSERT_TRUE(step->head.isOpen()) << step->path;
        EXPECT_EQ(step->path, paths[index]);
        EXPECT_EQ(recogniseBook(step->path, step->head, {}).title, "Title " + std::to_string(index));
        ++index;
        ahead.release();
    }
    EXPECT_EQ(index, paths.size());
    EXPECT_EQ(ahead.headBudget(), 0u);
}

// The pool's own budget leaves at least half of the descriptors free under the limit to the rest of the program.
TEST(ReadAheadDescriptors, TheBudgetFollowsTheDescriptorLimit)
{
    const std::vector<std::string> paths;
    struct Case
    {
        int free;
        std::size_t least;
        std::size_t most;
    };
    std::vector<Case> cases {Case {48, 1, 24}, Case {200, InFlight, InFlight}};
    // Two descriptors are one pipe: the sanitizer's check of the pool's threads as they start takes one each, and
    // two of them at once find none.
    if (!SanitizerNeedsDescriptors)
        cases.insert(cases.begin(), Case {2, 0, 0});
    for (const Case c : cases) {
        SCOPED_TRACE(c.free);
        const int status = underDescriptorLimit(c.free, [&] {
            ReadAhead ahead(Readers, InFlight, pushing(paths));
            const std::size_t budget = ahead.headBudget();
            return budget >= c.least && budget <= c.most ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
    }
}

} // namespace
